#pragma once
// The structure-function summary of three m x m matrices of one record: functional values (FC),
// fibre counts (SC) and distances in mm. It looks at the node pairs r < c (the elements above the
// diagonal); a pair is connected when its fibre count is above 0.
//
//   array 1, bin b: mean FC of the connected pairs whose distance d has floor(d) = b (1 mm bins);
//   array 3, bin b: the same for the unconnected pairs; both have bins = floor(largest d) + 1;
//   array 2, element e: mean FC of the pairs with e fibres; array 4, element e: their mean
//                       distance; both have largest count + 1 elements;
//   value 1: correlation of FC and fibre count over the connected pairs;
//   value 2: correlation of FC and distance over all pairs;
//   value 3: mean FC of the connected pairs;
//   value 4: the connected pairs' fraction of all pairs.
// The correlation is Pearson's r, or Spearman's rho (Pearson's r of the ranks, tied values sharing
// their mean rank). Where there is nothing to average or correlate (an empty bin, fewer than 3
// pairs, one side constant) the value is 0.
//
// The pairs may be restricted to one hemisphere's: node r carries label r + 1, and the Brodmann
// labels are odd on the left and even on the right, so a pair lies within a hemisphere when its two
// labels have one parity and across the hemispheres otherwise.
//
// A pair whose distance is no finite number at or above 0 is left out of what involves distances
// (arrays 1, 3 and 4, value 2). Negative fibre counts are refused, as are distances or counts
// beyond kMaxSummaryElements bins, which no brain reaches.
//
// One pass over the pairs: sums are taken in double precision over fixed blocks of rows, combined
// in block order, so the result does not depend on the number of threads.

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

enum class SummaryPairs { All, WithinHemisphere, AcrossHemispheres };
enum class SummaryCorrelation { Pearson, Spearman };

inline constexpr int kMaxSummaryElements = 1 << 20;

struct StructureFunctionSummary {
    std::vector<float> connectedByDistance;    // array 1
    std::vector<float> fcByFibres;             // array 2
    std::vector<float> unconnectedByDistance;  // array 3
    std::vector<float> distanceByFibres;       // array 4
    float fcFibreCorrelation = 0.0f;           // value 1
    float fcDistanceCorrelation = 0.0f;        // value 2
    float connectedMeanFc = 0.0f;              // value 3
    float connectedFraction = 0.0f;            // value 4
};

// Fills `out` from the three matrices (row-major, m x m). False, with `why`, for a negative side,
// a missing matrix with m > 0, a negative fibre count, or bins beyond kMaxSummaryElements.
bool SummariseStructureFunction(const float* fc, const int32_t* fibres, const float* distances, int m,
                                SummaryPairs pairs, SummaryCorrelation correlation, StructureFunctionSummary& out,
                                std::string& why);

// Pearson's r of two series of equal length; 0 for fewer than 3 values or a constant series.
double PearsonCorrelation(const std::vector<double>& x, const std::vector<double>& y);
// The ranks 1..n of the values, ties sharing their mean rank (scipy's rankdata "average"); a value
// that is no number gets no rank (NaN).
std::vector<double> AverageRanks(const std::vector<double>& values);

}  // namespace ostrel
