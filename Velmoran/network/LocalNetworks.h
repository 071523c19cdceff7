#pragma once
// Local networks of one Brodmann area: the voxel networks of the area's records (subjects) in a
// chosen folder (core/StructuralConnectivityFiles.h) averaged pair by pair and reduced to the Q x Q
// matrix the local network view draws, Q being the area's largest voxel count. No widgets: the
// document commands of LocalNetworkCommands run these on a job thread.
//
//   * structural (area 2, view type 1): each record's fibre counts through Ostrel's proportional
//     threshold at 0.1 (lengths 1 / count), the lengths averaged, the pairs at or above the 2 % cut
//     thinned at random;
//   * functional (area 2, view type 1): each record's positive correlations through the processing
//     library's threshold at 0.1 (distances 0.001 / w), the distances averaged, the pairs strictly
//     above the 2 % cut drawn as 0.001 / average;
//   * pair classes (area 1, view type 7): each record's pairs classed by Ostrel (1 functional with
//     fibres, 2 functional without), a pair seen as class 1 in any record drawn as 1, else 2 where
//     seen as 2.
//
// Pairs add up by voxel index: the pair (r, c) of a record of m voxels goes to r x Q + c, so
// records of different sizes meet at the same voxel pair. The 2 % cut ranks the pairs r < c whose
// average is positive: K = (int)(0.02 x Q(Q - 1)/2) and, when 0 < K < c (c candidates), the cut is
// the (c - K)-th candidate in ascending order (from 0), else 0.

#include "core/StructuralConnectivityFiles.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class KVQ_DTIProcessing;
class KVQ_fMRIProcessing;
class WindowsRandom;

enum class LocalNetworkKind { Structural, Functional, PairClasses };

// The area, view type and files of one kind.
struct LocalNetworkPlan {
    int area = 0;
    int renderType = 1;
    // Every file the command opens, in its order of opening (the Pixels file among them).
    std::vector<AreaFile> opened;
    // The matrix files it reads, checked against the Pixels counts before the first record.
    std::vector<AreaFile> read;
};
LocalNetworkPlan PlanOf(LocalNetworkKind kind);

// Opens the kind's files in their order: each must exist, the Pixels file must be sound and every
// file read must hold its records. False with the failing file's message (AreaFileFailure), its path
// and why, e.g. "Opening fMRI file failed /d/BA2PandNZVale.dat (it cannot be read)".
bool CheckLocalNetworkFiles(const std::filesystem::path& folder, LocalNetworkKind kind, AreaVoxelCounts& counts,
                            std::string& failure);

// The no-connection value of the libraries' distance and length matrices.
constexpr float kLocalNoEdge = 10000.0f;

// Float32 sums and int32 counts by voxel pair over the records of an area of at most Q voxels.
class PairSums {
public:
    explicit PairSums(int largest);
    int Largest() const { return m_q; }
    // Adds every value v of an m x m matrix (m <= Largest()) with 0 < v < 10000 at its voxel pair.
    void AddEdges(const float* values, int m);
    // The Q x Q means: sum / (count + 1e-9) in double precision, 0 where no record added anything
    // and, as the commands have always had it, where a sum is exactly 10000.
    std::vector<float> Averages() const;

private:
    int m_q = 0;
    std::vector<float> m_sum;
    std::vector<int32_t> m_count;
};

// The 2 % cut of a Q x Q matrix of averages.
struct LocalCut {
    int budget = 0;    // K
    float cut = 0.0f;  // e
};
LocalCut LocalSparsityCut(const std::vector<float>& averages, int q);

// The structural network: for r < c in row order, a pair with v >= e draws g from the generator
// while fewer than K pairs are kept; it is kept (v at (r, c) and (c, r)) when g / 32767.000001 <
// 0.175. A kept pair of value 0 counts toward K. Everything else is 0.
std::vector<float> ThinnedStructuralNetwork(const std::vector<float>& averages, int q, WindowsRandom& random);

// The functional network: 0.001 / v at (r, c) and (c, r) for every pair r < c with v > e, else 0.
std::vector<float> ThresholdedFunctionalNetwork(const std::vector<float>& averages, int q);

// Counts of the two pair classes by voxel pair (pairs r < c), over records of at most Q voxels.
class PairClassSums {
public:
    explicit PairClassSums(int largest);
    void Add(const float* classes, int m);
    // The Q x Q classes: x = (int)(sum1 / (count1 + 1e-6) + 0.3), y = (int)(sum2 / (count2 + 1e-6) + 0.3);
    // where x is 1, y becomes 1; y mirrored, diagonal 0.
    std::vector<float> Merged() const;

private:
    int m_q = 0;
    std::vector<float> m_sum1, m_sum2;
    std::vector<int32_t> m_count1, m_count2;
};

// One kind's matrix from the checked files of an area: every record read in order, its network
// made by the libraries (which the caller holds for the run) and summed. `seed` starts the thinning
// of the structural network. False with `failure` set when a record cannot be read or a library
// call fails. `afterRecord` (may be empty) hears (record from 1, record count) after each.
bool BuildLocalNetwork(const std::filesystem::path& folder, LocalNetworkKind kind, const AreaVoxelCounts& counts,
                       KVQ_fMRIProcessing& processing, KVQ_DTIProcessing& dti, uint32_t seed,
                       std::vector<float>& matrix, int& nodes, std::string& failure,
                       const std::function<void(int, int)>& afterRecord = {});
