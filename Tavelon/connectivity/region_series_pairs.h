#pragma once
// What every region-pair connectivity matrix computes for one ordered pair of regions: the shares
// of one-step-lagged changes that follow a counting rule in either order, the Pearson correlation
// of the two mean series with its t statistic, the weight of a scaled correlation, and the centroid
// distance; plus the pair loop (rows on all cores) and the distance mirroring of the closing pass.

#include "connectivity/region_series.h"
#include "frame/owned_buffer.h"

#include <functional>

namespace tavelon {

// Which change pairs (row change, column change) count.
enum class ChangeRule {
    SameDirection,       // both above 0, both below 0, or both exactly 0
    OppositeDirection,   // one above 0 and the other below 0
    OppositeOrBothZero,  // opposite directions, or both exactly 0
};

// The row and column mean series of one series image, made once and shared by all pairs.
struct RegionPairSeries {
    RegionMeans rows;     // divisor voxel count + 1e-7
    RegionMeans columns;  // divisor voxel count + 1e-9
    int nonFiniteRegions = 0;  // regions taken as empty (a value not finite)
    int RegionCount() const { return rows.regionCount; }
    int TimePoints() const { return rows.timePoints; }
};

// Reads the sums of regions firstSlot[0 .. n - 1] once and makes both mean series from them.
RegionSeriesStatus PrepareRegionPairSeries(const nifti_image* image, const BAMASKPAR* firstSlot, int n,
                                           int timePoints, const VoxelToWorld& toWorld, RegionPairSeries& series);

// Everything a member's decision reads of one ordered pair (row i, column j).
struct PairStatistics {
    double forward = 0.0;   // F: share of pairs (A[k+1] - A[k], B[k+2] - B[k+1]) that count, row leading
    double backward = 0.0;  // G: share of pairs (A[k+2] - A[k+1], B[k+1] - B[k]) that count, column leading
    double r = 0.0;         // Pearson correlation of A and B (with 1e-5 added to its denominator)
    double t = 0.0;         // r sqrt(N - 2) / sqrt(1 - r^2)
    double degrees = 0.0;   // N - 2
    double distance = 0.0;  // centroid distance in millimetres
};

// F and G over k = 0 .. changePairs - 1, each count / (changePairs + 1e-11); 0 when changePairs <= 0.
// The sign arrays hold the signs of the one-step changes (RegionMeans::Changes), changePairs + 1 each.
void LaggedChangeRatios(const int8_t* rowChanges, const int8_t* columnChanges, int changePairs, ChangeRule rule,
                        double& forward, double& backward);

// r = (N Sab - Sa Sb) / (sqrt(N Saa - Sa^2) sqrt(N Sbb - Sb^2) + 1e-5) over the N values. A series with
// no variance (constant, or a region without voxels) gives r = 0: its variance term is 0 in exact
// arithmetic, and rounding must not turn it into a spurious correlation or a NaN.
double SeriesCorrelation(const RegionMeans& rows, int i, const RegionMeans& columns, int j);

// t = r sqrt(df) / sqrt(1 - r^2); +-infinity when |r| reaches 1.
double CorrelationT(double r, double df);

// F, G, r, t and the centroid distance of the ordered pair (row i, column j).
PairStatistics ComputePairStatistics(const RegionPairSeries& series, int i, int j, int changePairs, ChangeRule rule);

// The directed-connectivity weight of a scaled correlation x, |x| < 1: x ln((1 + x) / (1 - x)),
// never negative and the same for x and -x. Each member states where it saturates.
double ScaledCorrelationWeight(double x);

// Which relation a member rewards: series that change the same way (positive correlation) or
// opposite ways (negative correlation).
enum class Coupling { Synchronous, Asynchronous };

struct WeightAndP {
    double weight = 0.0;
    double p = 100000.0;
};

// The weight of a scaled correlation x for a coupling, with the p value that goes with it:
//   synchronous:  x >= 1 gives 33.0; 0 < x < 1 the weight of x; x <= 0 (or NaN) no connection;
//   asynchronous: x <= -1 gives 33.0; -1 < x < 0 the weight of x; x >= 0 (or NaN) no connection.
// No connection is weight 0.0 with p 100000.0; otherwise p is passed through.
WeightAndP CouplingWeight(double x, double p, Coupling coupling);

// The weight every member gives at saturation.
inline constexpr double kSaturatedWeight = 33.0;
// The marker of an absent p value, distance or connection.
inline constexpr float kAbsent = 100000.0f;

// Which ordered pairs a member computes.
enum class PairRange { AllOrdered, AboveDiagonal };

// Runs pair(i, j) for every pair of the range; rows are spread over all cores, so pair() must write
// only record (i, j) of its matrix. The diagonal is left out: every member's closing pass overwrites it.
void ForEachRegionPair(int n, PairRange range, const std::function<void(int i, int j)>& pair);

// The largest region count a matrix is made for: a garbage count read from a table must not
// allocate gigabytes (the largest atlas in use has about 2,100 regions).
inline constexpr int kMaxRegionCount = 10000;

// Releases the matrix and makes n x n default records (one record when n is out of range).
PBCONNPR* RenewConnectionMatrix(OwnedBuffer<PBCONNPR>& matrix, int n);

// The distance step of the closing pass: record (j, i) takes the distance of record (i, j), i < j.
void MirrorDistances(PBCONNPR* matrix, int n);

}  // namespace tavelon
