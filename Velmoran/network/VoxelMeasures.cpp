/*
 * Turns an area's correlation and fibre-count matrices into a mean nodal degree or centrality per
 * voxel. AccumulateArea reads both files record by record, has VoxelRecordStep::Run compute each
 * record and adds the result to a VoxelAccumulator, whose Means gives the averages. Before that,
 * CheckVoxelMeasureAreas must have filled the voxel counts that size each record, and
 * VoxelLibraries should hold the two processing libraries for the run.
 */
#include "network/VoxelMeasures.h"

#include "ostrel/KVQ_DTIProcessing.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/message_sink.h"

#include <algorithm>
#include <chrono>

namespace {

// Times consecutive steps for an optional callback. It refers to the callback without copying it,
// so it must not outlive the VoxelRecordStep it was made from.
class StepClock {
public:
    explicit StepClock(const std::function<void(int, double)>& timed) : m_timed(timed) {}
    // Ends step `step`, started at the last mark, and starts the next.
    void End(int step) {
        const auto now = std::chrono::steady_clock::now();
        if (m_timed) m_timed(step, std::chrono::duration<double>(now - m_mark).count());
        // Reads the clock again instead of reusing now, so the time spent in the callback is not
        // charged to the next step.
        m_mark = std::chrono::steady_clock::now();
    }

private:
    const std::function<void(int, double)>& m_timed;
    std::chrono::steady_clock::time_point m_mark = std::chrono::steady_clock::now();
};

}  // namespace

// Fills both outputs with m values from two m by m matrices. After false they may be partly
// filled, for example functional done and structural still zero, so the caller must drop them.
bool VoxelRecordStep::Run(const float* correlations, const int32_t* counts, int m, std::vector<float>& functional,
                          std::vector<float>& structural) const {
    // A negative m would turn into a huge size in the cast, hence the clamp to 0.
    functional.assign(static_cast<size_t>(std::max(m, 0)), 0.0f);
    structural.assign(static_cast<size_t>(std::max(m, 0)), 0.0f);
    if (m <= 0) return true;  // a record without a voxel adds nothing
    StepClock clock(timed);
    MATRIXINFO settings;
    settings.nNodes = m;
    // The structural network below is built with the same 0.5; change both together to keep the
    // two results comparable.
    settings.fSparsity = 0.5f;
    settings.nSign = sign;
    settings.nMethod = 0;
    // The library reads the weights only; its signature predates const.
    const float* functionalNetwork = processing.OutputfMRIAdjMatrix(const_cast<float*>(correlations), &settings);
    if (functionalNetwork == nullptr) return false;
    // Centrality reports steps 1 to 5: functional network, its paths, its centrality, structural
    // network, its paths. The last centrality is not timed. Nodal degree reports 1 and 4, where 4
    // also includes the functional degree.
    clock.End(1);
    const float* values = nullptr;
    if (measure == VoxelMeasure::NodalDegree) {
        values = dti.NodalDegree(functionalNetwork, m);
    } else {
        int* paths = nullptr;
        if (dti.ShortestPath(functionalNetwork, m, &paths) != 1) return false;
        clock.End(2);
        values = dti.Centrality(paths, m);
        clock.End(3);
    }
    if (values == nullptr) return false;
    // The library's result buffer is reused by the structural call: keep the functional values.
    std::copy(values, values + m, functional.begin());
    float* structuralNetwork = nullptr;
    if (dti.ObtainLocalBAAdjMatrix(counts, m, m, 0.5f, &structuralNetwork) != 1) return false;
    clock.End(4);
    if (measure == VoxelMeasure::NodalDegree) {
        values = dti.NodalDegree(structuralNetwork, m);
    } else {
        int* paths = nullptr;
        if (dti.ShortestPath(structuralNetwork, m, &paths) != 1) return false;
        clock.End(5);
        values = dti.Centrality(paths, m);
    }
    if (values == nullptr) return false;
    std::copy(values, values + m, structural.begin());
    return true;
}

// Zeroes the sums but keeps the arrays' length, so a later area reuses the memory. Without
// forgetLargest, Largest() goes on from the earlier records.
void VoxelAccumulator::Reset(bool forgetLargest) {
    std::fill(m_functionalSum.begin(), m_functionalSum.end(), 0.0f);
    std::fill(m_structuralSum.begin(), m_structuralSum.end(), 0.0f);
    std::fill(m_functionalCount.begin(), m_functionalCount.end(), 0);
    std::fill(m_structuralCount.begin(), m_structuralCount.end(), 0);
    if (forgetLargest) m_largest = 0;
}

// Counts per voxel, because records differ in size. After records of 3 and 5 voxels, voxels 0 to 2
// have a count of 2, voxels 3 and 4 a count of 1, and Largest() is 5.
void VoxelAccumulator::Add(const float* functional, const float* structural, int m) {
    if (m <= 0) return;
    // The arrays grow to the largest record; nothing is limited to a fixed count of voxels.
    if (static_cast<size_t>(m) > m_functionalSum.size()) {
        m_functionalSum.resize(static_cast<size_t>(m), 0.0f);
        m_structuralSum.resize(static_cast<size_t>(m), 0.0f);
        m_functionalCount.resize(static_cast<size_t>(m), 0);
        m_structuralCount.resize(static_cast<size_t>(m), 0);
    }
    for (int i = 0; i < m; ++i) {
        m_functionalCount[static_cast<size_t>(i)] += 1;
        m_functionalSum[static_cast<size_t>(i)] += functional[i];
        m_structuralCount[static_cast<size_t>(i)] += 1;
        m_structuralSum[static_cast<size_t>(i)] += structural[i];
    }
    m_largest = std::max(m_largest, m);
}

// Returns exactly count values each; those beyond the arrays stay 0.
void VoxelAccumulator::Means(int count, std::vector<float>& functional, std::vector<float>& structural) const {
    functional.assign(static_cast<size_t>(std::max(count, 0)), 0.0f);
    structural.assign(static_cast<size_t>(std::max(count, 0)), 0.0f);
    const int reached = std::min(count, static_cast<int>(m_functionalSum.size()));
    for (int i = 0; i < reached; ++i) {
        const size_t k = static_cast<size_t>(i);
        // The small addend turns 0 / 0 into 0 for a voxel no record reached, and vanishes when
        // rounded to float: a sum of 6 over 3 records still gives 2.
        functional[k] = static_cast<float>(static_cast<double>(m_functionalSum[k]) / (m_functionalCount[k] + 1e-9));
        structural[k] = static_cast<float>(static_cast<double>(m_structuralSum[k]) / (m_structuralCount[k] + 1e-9));
    }
}

VoxelLibraries::VoxelLibraries(KVQ_fMRIProcessing& processing, KVQ_DTIProcessing& dti)
    : m_processing(processing), m_dti(dti) {}

VoxelLibraries::~VoxelLibraries() { Release(); }

// Gives back in the reverse order of Take. It may be called again, as the destructor does after an
// explicit release, because an empty lock and lease are left alone.
void VoxelLibraries::Release() {
    if (m_dtiLock.owns_lock()) m_dtiLock.unlock();
    m_lease.reset();
}

// Takes both libraries or neither: when the DTI library is busy, the lease already held is
// returned before the message is shown.
bool VoxelLibraries::Take(MessageSink* sink) {
    m_lease = std::make_unique<TavelonJobLease>(m_processing);
    if (!m_lease->Held()) {  // the processing library has said it is busy
        m_lease.reset();
        return false;
    }
    m_dtiLock = std::unique_lock<KVQ_DTIProcessing>(m_dti, std::try_to_lock);
    if (!m_dtiLock.owns_lock()) {
        m_lease.reset();
        ShowMessageThrough(sink, "The DTI library is busy with another job.", MessageSeverity::Error);
        return false;
    }
    return true;
}

// counts runs parallel to areas, by position and not by area number. The first failing area ends
// the check, leaving the later entries empty.
bool CheckVoxelMeasureAreas(const std::filesystem::path& folder, const std::vector<int>& areas,
                            std::vector<AreaVoxelCounts>& counts, std::string& failure) {
    counts.assign(areas.size(), AreaVoxelCounts{});
    for (size_t a = 0; a < areas.size(); ++a) {
        if (!CheckAreaFiles(folder, areas[a], {AreaFile::Correlation, AreaFile::Conn}, counts[a], failure))
            return false;
    }
    return true;
}

// Adds to whatever the accumulator holds, so the caller resets it between areas. After a failure
// the records before it remain in the sums.
bool AccumulateArea(const std::filesystem::path& folder, int area, const AreaVoxelCounts& counts,
                    const VoxelRecordStep& step, VoxelAccumulator& accumulator, std::string& failure,
                    const std::function<void(int, int)>& afterRecord) {
    std::string problem;
    AreaMatrixReader correlationFile, connFile;
    const std::filesystem::path correlationPath = AreaFilePath(folder, area, AreaFile::Correlation);
    const std::filesystem::path connPath = AreaFilePath(folder, area, AreaFile::Conn);
    if (!correlationFile.Open(correlationPath, counts, problem)) {
        failure = AreaFileFailure(AreaFile::Correlation) + problem;
        return false;
    }
    if (!connFile.Open(connPath, counts, problem)) {
        failure = AreaFileFailure(AreaFile::Conn) + problem;
        return false;
    }
    // Read buffers sized once to the area's largest record.
    const size_t largest = static_cast<size_t>(counts.LargestCount());
    std::vector<float> correlations, functional, structural;
    std::vector<int32_t> fibres;
    correlations.reserve(largest * largest);
    fibres.reserve(largest * largest);
    const int records = counts.RecordCount();
    for (int j = 0; j < records; ++j) {
        const int m = counts.counts[static_cast<size_t>(j)];
        // Both files are read for every record, even one without voxels, so that they stay on the
        // same record.
        if (!correlationFile.ReadNext(correlations)) {
            failure = "Reading record " + std::to_string(j + 1) + " of " + correlationPath.string() + " failed";
            return false;
        }
        if (!connFile.ReadNext(fibres)) {
            failure = "Reading record " + std::to_string(j + 1) + " of " + connPath.string() + " failed";
            return false;
        }
        if (!step.Run(correlations.data(), fibres.data(), m, functional, structural)) {
            failure = "The measures of record " + std::to_string(j + 1) + " of area " + std::to_string(area) +
                      " could not be computed";
            return false;
        }
        // A record without voxels passes Run with empty results and is ignored here, yet
        // afterRecord still counts it, so progress reaches the full number of records.
        accumulator.Add(functional.data(), structural.data(), m);
        if (afterRecord) afterRecord(j + 1, records);
    }
    return true;
}
