#pragma once
// Voxel-level measures of the Brodmann areas, averaged over the records (subjects) of a folder's
// per-area files (core/StructuralConnectivityFiles.h). No widgets: the document commands, the
// network dialog's job and the view's job run these on their worker threads.
//
// One record of an area with m voxels gives two networks on the same m voxels:
//   * functional: the processing library's threshold of the record's correlation matrix
//     (OutputfMRIAdjMatrix with {m, sparsity 0.5, sign, method 0}: sign 1 the positive values,
//     2 the negative ones; 10000 = no edge);
//   * structural: Ostrel's proportional threshold of the record's fibre counts at 0.5
//     (ObtainLocalBAAdjMatrix).
// and of each the measure: Ostrel's binary NodalDegree, or its betweenness Centrality of the
// ShortestPath table. Values are summed by voxel index over the records (float32 sums and int
// counts), and the mean of index i is sum / (count + 1e-9) in double precision, so an index that
// no record reaches gives 0.

#include "core/StructuralConnectivityFiles.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class KVQ_DTIProcessing;
class KVQ_fMRIProcessing;
class MessageSink;
class TavelonJobLease;

enum class VoxelMeasure { NodalDegree, Centrality };

// The per-record computation.
struct VoxelRecordStep {
    KVQ_fMRIProcessing& processing;
    KVQ_DTIProcessing& dti;
    VoxelMeasure measure = VoxelMeasure::NodalDegree;
    int sign = 1;  // 1 positive functional values, 2 negative ones
    // Told the seconds of each of the centrality's five steps as it ends (1 the functional
    // threshold, 2 its shortest paths, 3 its centrality, 4 the copy of the functional values and the
    // structural threshold, 5 the structural shortest paths); may be empty.
    std::function<void(int step, double seconds)> timed;

    // The record of m voxels: correlations and counts hold m x m values each. Fills functional and
    // structural with m values. False when a library call failed (the library has said why).
    bool Run(const float* correlations, const int32_t* counts, int m, std::vector<float>& functional,
             std::vector<float>& structural) const;
};

// Sums by voxel index over the records of one run.
class VoxelAccumulator {
public:
    // Zeroes the sums and counts. The largest voxel count goes back to 0 only when asked: the
    // view's job keeps it from one launch to the next.
    void Reset(bool forgetLargest = true);
    void Add(const float* functional, const float* structural, int m);
    // The largest m added since the largest was last forgotten (nMaxPixelNum).
    int Largest() const { return m_largest; }
    // The means of indexes 0 .. count - 1 (0 where no record reached the index).
    void Means(int count, std::vector<float>& functional, std::vector<float>& structural) const;

private:
    std::vector<float> m_functionalSum, m_structuralSum;
    std::vector<int32_t> m_functionalCount, m_structuralCount;
    int m_largest = 0;
};

// The library objects a run holds on its thread from its start to its end: the processing
// library's job lease and the DTI object's lock. Made and released on the run's thread.
class VoxelLibraries {
public:
    VoxelLibraries(KVQ_fMRIProcessing& processing, KVQ_DTIProcessing& dti);
    ~VoxelLibraries();
    // Takes both; false (holding neither) when one is busy with another job, after saying so.
    bool Take(MessageSink* sink);
    // Lets both go (on the thread that took them).
    void Release();

private:
    KVQ_fMRIProcessing& m_processing;
    KVQ_DTIProcessing& m_dti;
    std::unique_ptr<TavelonJobLease> m_lease;
    std::unique_lock<KVQ_DTIProcessing> m_dtiLock;
};

// The areas a run covers, all checked before its first result: every area's Pixels file read and
// its correlation and fibre files checked against it (in that order of opening). False with the
// first failure's message (core's AreaFileFailure, the path and why).
bool CheckVoxelMeasureAreas(const std::filesystem::path& folder, const std::vector<int>& areas,
                            std::vector<AreaVoxelCounts>& counts, std::string& failure);

// Every record of one area, read straight through, run through the step and added to the
// accumulator; `afterRecord` (may be empty) hears (record from 1, record count) after each.
// False with `failure` set when a record cannot be read or a library call fails.
bool AccumulateArea(const std::filesystem::path& folder, int area, const AreaVoxelCounts& counts,
                    const VoxelRecordStep& step, VoxelAccumulator& accumulator, std::string& failure,
                    const std::function<void(int, int)>& afterRecord = {});
