/*
 * Turns the per-record voxel matrices of one area into the single Q x Q matrix that is drawn.
 * CheckLocalNetworkFiles has to run first, because it fills the voxel counts by which
 * BuildLocalNetwork sizes its sums and steps through the records. BuildLocalNetwork then reads the
 * record files side by side, lets a library turn each record into a network or into class codes,
 * and adds the result to PairSums or PairClassSums. After the last record the sums become cut
 * averages or merged classes. Summing and averaging run in parallel by rows, whereas the random
 * thinning is serial so that its draws keep their order.
 */
#include "network/LocalNetworks.h"

#include "ostrel/KVQ_DTIProcessing.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/parallel_for.h"
#include "velmoran_common/windows_rand.h"

#include <algorithm>
#include <system_error>

namespace {

constexpr float kLocalSparsity = 0.1f;     // of each record's own network
constexpr double kDrawnFraction = 0.02;    // of the averaged pairs
constexpr double kKeptChance = 0.175;      // of a pair the thinning draws
// Slightly above 32767, the largest value the Windows rand returns, so the quotient of a draw
// stays below 1. Against kKeptChance a draw of 5734 gives 0.17499 and is kept, while 5735 gives
// 0.17502 and is not.
constexpr double kRandDivisor = 32767.000001;

// Both factors are widened before the product, since an int would overflow from q = 46341 on. q
// must not be negative, as the cast would wrap.
size_t Cells(int q) { return static_cast<size_t>(q) * static_cast<size_t>(q); }

// Rows [0, q) on all cores; a row's work writes only the pairs of that row (and their mirrors).
void ForEachRow(int q, const std::function<void(size_t r)>& row) {
    // No lock is needed: a mirror (c, r) with c > r lies below the diagonal, and the row functions
    // that write mirrors write nothing else there, so two rows never meet at one cell.
    ParallelFor(q, [&](int64_t begin, int64_t end) {
        for (int64_t r = begin; r < end; ++r) row(static_cast<size_t>(r));
    });
}

}  // namespace

// BuildLocalNetwork takes only the area from the plan and decides by its own flags which files to
// read, so a change to a read list must be repeated there.
LocalNetworkPlan PlanOf(LocalNetworkKind kind) {
    switch (kind) {
        case LocalNetworkKind::Structural:
            // The correlation file is opened, as the command always has, but not read.
            return {2, 1, {AreaFile::Correlation, AreaFile::Conn, AreaFile::Pixels}, {AreaFile::Conn}};
        case LocalNetworkKind::Functional:
            return {2, 1, {AreaFile::Correlation, AreaFile::Conn, AreaFile::Pixels}, {AreaFile::Correlation}};
        case LocalNetworkKind::PairClasses:
            return {1,
                    7,
                    {AreaFile::Correlation, AreaFile::Conn, AreaFile::Pixels, AreaFile::EulerDist},
                    {AreaFile::Correlation, AreaFile::Conn, AreaFile::EulerDist}};
    }
    return {};
}

bool CheckLocalNetworkFiles(const std::filesystem::path& folder, LocalNetworkKind kind, AreaVoxelCounts& counts,
                            std::string& failure) {
    // The opened list has to contain the Pixels file: the first loop fills counts from it, and the
    // second loop checks the matrix files against those counts.
    const LocalNetworkPlan plan = PlanOf(kind);
    std::string problem;
    for (AreaFile file : plan.opened) {
        const std::filesystem::path path = AreaFilePath(folder, plan.area, file);
        if (file == AreaFile::Pixels) {
            if (!ReadAreaVoxelCounts(path, counts, problem)) {
                failure = AreaFileFailure(file) + problem;
                return false;
            }
            continue;
        }
        std::error_code error;
        // With an error_code the test answers false for a path it cannot examine instead of
        // throwing.
        if (!std::filesystem::is_regular_file(path, error)) {
            failure = AreaFileFailure(file) + path.string() + " (it cannot be read)";
            return false;
        }
    }
    // Every record of the files read is there before the first is read: nothing is drawn from a
    // short file.
    for (AreaFile file : plan.read) {
        const std::filesystem::path path = AreaFilePath(folder, plan.area, file);
        AreaMatrixReader reader;
        if (!reader.Open(path, counts, problem)) {
            failure = AreaFileFailure(file) + problem;
            return false;
        }
    }
    return true;
}

// ---- Sums by voxel pair -------------------------------------------------------------------------

PairSums::PairSums(int largest) : m_q(std::max(largest, 0)), m_sum(Cells(m_q), 0.0f), m_count(Cells(m_q), 0) {}

// The record's matrix is packed m wide while the sums are Q wide, so the two indices differ: with
// m = 3 and Q = 5 the pair (1, 2) is read at 5 and added at 7. A null matrix or one larger than Q
// adds nothing.
void PairSums::AddEdges(const float* values, int m) {
    if (values == nullptr || m <= 0 || m > m_q) return;
    const size_t q = static_cast<size_t>(m_q), n = static_cast<size_t>(m);
    ForEachRow(m, [&](size_t r) {
        for (size_t c = 0; c < n; ++c) {
            const float v = values[r * n + c];
            // Zero, the no-connection value and NaN all fail this test. The count grows only with
            // an edge, so the average runs over the records that have the pair, not over all
            // records: lengths 0.5 and 0.25 in two of three records average to 0.375.
            if (v > 0.0f && v < kLocalNoEdge) {
                m_sum[r * q + c] += v;
                m_count[r * q + c] += 1;
            }
        }
    });
}

std::vector<float> PairSums::Averages() const {
    std::vector<float> averages(m_sum.size(), 0.0f);
    const size_t q = static_cast<size_t>(m_q);
    ForEachRow(m_q, [&](size_t r) {
        for (size_t p = r * q; p < (r + 1) * q; ++p) {
            if (m_sum[p] == kLocalNoEdge) continue;  // kept as the commands have it; no sum of edges reaches it in practice
            // The 1e-9 turns 0 / 0 into 0 for a pair without edges. In float it would vanish
            // beside a count of 1 or more, whereas here it only shifts the average imperceptibly.
            averages[p] = static_cast<float>(static_cast<double>(m_sum[p]) / (m_count[p] + 1e-9));
        }
    });
    return averages;
}

LocalCut LocalSparsityCut(const std::vector<float>& averages, int q) {
    LocalCut cut;
    if (q < 2) return cut;
    const int64_t pairs = static_cast<int64_t>(q) * (q - 1) / 2;
    // The fraction is truncated, so small areas get no budget: Q = 10 has 45 pairs and gives 0.9,
    // hence 0, while Q = 11 has 55 pairs and gives 1.
    cut.budget = static_cast<int>(kDrawnFraction * static_cast<double>(pairs));
    std::vector<float> candidates;
    const size_t n = static_cast<size_t>(q);
    for (size_t r = 0; r < n; ++r) {
        for (size_t c = r + 1; c < n; ++c) {
            const float v = averages[r * n + c];
            if (v > 0.0f) candidates.push_back(v);
        }
    }
    const int64_t count = static_cast<int64_t>(candidates.size());
    // Without a budget, or with no more candidates than the budget, the cut stays 0. The
    // functional network then draws every positive pair, while the structural one still stops at
    // its budget and draws none when that is 0.
    if (cut.budget > 0 && cut.budget < count) {
        // The value that position c - K holds once sorted ascending; the order of the others is not needed.
        const auto at = candidates.begin() + (count - cut.budget);
        // Under the guard above the position lies between 1 and count - 1. With 8 candidates and a
        // budget of 2 it is 6, the second largest value, so two candidates reach the cut, or more
        // if values tie with it.
        std::nth_element(candidates.begin(), at, candidates.end());
        cut.cut = *at;
    }
    return cut;
}

// The loops stay serial because each draw belongs to the next pair in row order; run in parallel,
// the same seed would no longer give the same network. Without ties K pairs reach a positive cut
// and about 17.5 % of them survive, some 35 for K = 200, so the budget seldom ends the loops in
// that case.
std::vector<float> ThinnedStructuralNetwork(const std::vector<float>& averages, int q, WindowsRandom& random) {
    std::vector<float> out(Cells(std::max(q, 0)), 0.0f);
    const LocalCut cut = LocalSparsityCut(averages, q);
    const size_t n = static_cast<size_t>(std::max(q, 0));
    int kept = 0;
    for (size_t r = 0; r < n && kept < cut.budget; ++r) {
        for (size_t c = r + 1; c < n && kept < cut.budget; ++c) {
            const float v = averages[r * n + c];
            // Pairs below the cut use up no random number, so changing this test shifts the draws
            // of all later pairs. Written as a negation, it also skips NaN. At a cut of 0 pairs
            // without any edge pass too.
            if (!(v >= cut.cut)) continue;
            const double u = random.Next() / kRandDivisor;
            if (u < kKeptChance) {
                ++kept;
                out[r * n + c] = v;
                out[c * n + r] = v;
            }
        }
    }
    return out;
}

std::vector<float> ThresholdedFunctionalNetwork(const std::vector<float>& averages, int q) {
    std::vector<float> out(Cells(std::max(q, 0)), 0.0f);
    const LocalCut cut = LocalSparsityCut(averages, q);
    const size_t n = static_cast<size_t>(std::max(q, 0));
    ForEachRow(q, [&](size_t r) {
        for (size_t c = r + 1; c < n; ++c) {
            const float v = averages[r * n + c];
            // The comparison is strict, so the value at a positive cut is left out: without ties K
            // - 1 pairs remain. The cut is never negative, which keeps v above 0 for the division
            // below, where an average of 0.004 becomes 0.25.
            if (v > cut.cut) {
                const float w = static_cast<float>(0.001 / static_cast<double>(v));
                out[r * n + c] = w;
                out[c * n + r] = w;
            }
        }
    });
    return out;
}

// ---- Pair classes -------------------------------------------------------------------------------

PairClassSums::PairClassSums(int largest)
    : m_q(std::max(largest, 0)),
      m_sum1(Cells(m_q), 0.0f),
      m_sum2(Cells(m_q), 0.0f),
      m_count1(Cells(m_q), 0),
      m_count2(Cells(m_q), 0) {}

// Only pairs above the diagonal are counted, as Merged mirrors them. Codes other than exactly 1 or
// 2 leave the pair untouched.
void PairClassSums::Add(const float* classes, int m) {
    if (classes == nullptr || m <= 0 || m > m_q) return;
    const size_t q = static_cast<size_t>(m_q), n = static_cast<size_t>(m);
    ForEachRow(m, [&](size_t r) {
        for (size_t c = r + 1; c < n; ++c) {
            const float code = classes[r * n + c];
            if (code == 1.0f) {
                m_sum1[r * q + c] += 1.0f;
                m_count1[r * q + c] += 1;
            } else if (code == 2.0f) {
                m_sum2[r * q + c] += 2.0f;
                m_count2[r * q + c] += 1;
            }
        }
    });
}

std::vector<float> PairClassSums::Merged() const {
    std::vector<float> out(Cells(m_q), 0.0f);
    const size_t q = static_cast<size_t>(m_q);
    ForEachRow(m_q, [&](size_t r) {
        for (size_t c = r + 1; c < q; ++c) {
            const size_t p = r * q + c;
            // The 0.3 makes up for what the 1e-6 takes away before truncation: three records of
            // class 1 give 3 / 3.000001, just under 1, which alone would become 0 but with 0.3
            // becomes 1. A pair never seen gives 0.3 and so 0. Class 2 works alike, two records
            // giving 4 / 2.000001 + 0.3 and so 2.
            const int x = static_cast<int>(m_sum1[p] / (m_count1[p] + 1e-6) + 0.3);
            int y = static_cast<int>(m_sum2[p] / (m_count2[p] + 1e-6) + 0.3);
            if (x == 1) y = 1;  // fibres in any record make the pair structural as well
            out[p] = static_cast<float>(y);
            out[c * q + r] = static_cast<float>(y);
        }
    });
    return out;
}

// ---- One command's run --------------------------------------------------------------------------

namespace {

bool OpenRead(const std::filesystem::path& folder, int area, AreaFile file, const AreaVoxelCounts& counts,
              AreaMatrixReader& reader, std::string& failure) {
    std::string problem;
    const std::filesystem::path path = AreaFilePath(folder, area, file);
    if (reader.Open(path, counts, problem)) return true;
    failure = AreaFileFailure(file) + problem;
    return false;
}

// A template because fibre counts are int32 and the other matrices float. The record number serves
// the message only; the reader itself keeps track of its place.
template <class T>
bool ReadRecord(AreaMatrixReader& reader, const std::filesystem::path& path, int record, std::vector<T>& values,
                std::string& failure) {
    if (reader.ReadNext(values)) return true;
    failure = "Reading record " + std::to_string(record) + " of " + path.string() + " failed";
    return false;
}

}  // namespace

// counts must come from a successful check of the same folder and kind. matrix and nodes are
// written only after the last record, so a failure leaves the caller's values as they were.
bool BuildLocalNetwork(const std::filesystem::path& folder, LocalNetworkKind kind, const AreaVoxelCounts& counts,
                       KVQ_fMRIProcessing& processing, KVQ_DTIProcessing& dti, uint32_t seed,
                       std::vector<float>& matrix, int& nodes, std::string& failure,
                       const std::function<void(int, int)>& afterRecord) {
    const LocalNetworkPlan plan = PlanOf(kind);
    const int q = counts.LargestCount();
    const int records = counts.RecordCount();
    AreaMatrixReader correlationFile, connFile, distanceFile;
    const std::filesystem::path correlationPath = AreaFilePath(folder, plan.area, AreaFile::Correlation);
    const std::filesystem::path connPath = AreaFilePath(folder, plan.area, AreaFile::Conn);
    const std::filesystem::path distancePath = AreaFilePath(folder, plan.area, AreaFile::EulerDist);
    const bool readsCorrelations = kind != LocalNetworkKind::Structural;
    const bool readsFibres = kind != LocalNetworkKind::Functional;
    const bool readsDistances = kind == LocalNetworkKind::PairClasses;
    // A file is opened only if its flag is set; the readers of the other files stay closed and are
    // not touched in the loop either.
    if ((readsCorrelations && !OpenRead(folder, plan.area, AreaFile::Correlation, counts, correlationFile, failure)) ||
        (readsFibres && !OpenRead(folder, plan.area, AreaFile::Conn, counts, connFile, failure)) ||
        (readsDistances && !OpenRead(folder, plan.area, AreaFile::EulerDist, counts, distanceFile, failure)))
        return false;

    std::vector<float> correlations, distances;
    std::vector<int32_t> fibres;
    const size_t largest = Cells(q);
    if (readsCorrelations) correlations.reserve(largest);
    if (readsFibres) fibres.reserve(largest);
    if (readsDistances) distances.reserve(largest);
    // The sums of the kind (the others stay empty).
    PairSums sums(kind == LocalNetworkKind::PairClasses ? 0 : q);
    PairClassSums classes(kind == LocalNetworkKind::PairClasses ? q : 0);

    for (int j = 1; j <= records; ++j) {
        const int m = counts.counts[static_cast<size_t>(j - 1)];
        // Reading comes before the test of m, so even a record without voxels is taken from each
        // file and the files stay at the same record.
        if ((readsCorrelations && !ReadRecord(correlationFile, correlationPath, j, correlations, failure)) ||
            (readsFibres && !ReadRecord(connFile, connPath, j, fibres, failure)) ||
            (readsDistances && !ReadRecord(distanceFile, distancePath, j, distances, failure)))
            return false;
        if (m > 0) {
            const std::string which = "record " + std::to_string(j) + " of area " + std::to_string(plan.area);
            if (kind == LocalNetworkKind::Structural) {
                float* lengths = nullptr;
                // Success needs both the return value 1 and a matrix. The pointer is used at once
                // by AddEdges, which copies what it needs into the sums, and is not released here.
                if (dti.ObtainLocalBAAdjMatrix(fibres.data(), m, m, kLocalSparsity, &lengths) != 1 || lengths == nullptr) {
                    failure = "The structural network of " + which + " could not be made";
                    return false;
                }
                sums.AddEdges(lengths, m);
            } else if (kind == LocalNetworkKind::Functional) {
                // Filled anew for each record, because the node count changes with it.
                MATRIXINFO settings;
                settings.nNodes = m;
                settings.fSparsity = kLocalSparsity;
                settings.nSign = 1;
                settings.nMethod = 0;
                const float* network = processing.OutputfMRIAdjMatrix(correlations.data(), &settings);
                if (network == nullptr) {
                    failure = "The functional network of " + which + " could not be made";
                    return false;
                }
                sums.AddEdges(network, m);
            } else {
                float* codes = nullptr;
                if (dti.ObtainGlobalfMRIandDTIPairInfo(correlations.data(), fibres.data(), distances.data(), m,
                                                       &codes) != 1 ||
                    codes == nullptr) {
                    failure = "The pair classes of " + which + " could not be found";
                    return false;
                }
                classes.Add(codes, m);
            }
        }
        // Empty records are reported as well, so a run that succeeds ends its progress at the full
        // record count.
        if (afterRecord) afterRecord(j, records);
    }

    nodes = q;
    if (kind == LocalNetworkKind::Structural) {
        // The generator starts here and serves this one network, so the same files and seed give
        // the same result.
        WindowsRandom random(seed);
        matrix = ThinnedStructuralNetwork(sums.Averages(), q, random);
    } else if (kind == LocalNetworkKind::Functional) {
        matrix = ThresholdedFunctionalNetwork(sums.Averages(), q);
    } else {
        matrix = classes.Merged();
    }
    return true;
}
