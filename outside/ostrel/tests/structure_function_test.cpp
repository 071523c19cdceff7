// The structure-function summaries against numpy and scipy (pearsonr, spearmanr with average ranks,
// bincount means), on the seeded cases of testdata/network/structure_function_reference.py, and the
// refusals and empty cases worked by hand.
#include "ostrel/KVQ_DTIProcessing.h"
#include "graph/structure_function.h"
#include "velmoran_common/message_sink.h"
#include "shell_quoted.h"
#include "temporary_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Checks the structure-function summaries by two routes: the KVQ_DTIProcessing methods, whose
// records are compared with numbers a Python script computed, and direct calls of the ostrel
// functions with hand-worked answers. The script runs once, at the first use of ReferenceFolder,
// and leaves a binary input and a text answer per case, which ReadCase and ReadExpected parse by
// index. The inputs are m x m row-major matrices of functional values, fibre counts and distances.
// Very large bin numbers, tied ranks, refused inputs and a single node have tests of their own.
struct Case {
    int m = 0;
    std::vector<float> fc;
    std::vector<int32_t> fibres;
    std::vector<float> distances;
};

// The answer for one variant. The four values stand in the order fValue1 to fValue4 and the four
// arrays in the order pfArray1 to pfArray4, because the comparison goes by position.
struct Expected {
    std::vector<double> values;
    std::vector<std::vector<double>> arrays;  // 4
};

// The reference's seeded cases, written once into a folder of this process that is removed when
// the process ends.
class ReferenceCases {
public:
    // m_folder is initialised before this body runs, so its path can go into the command. The
    // check is an EXPECT because a fatal ASSERT returns from its function, which a constructor
    // does not allow.
    ReferenceCases() {
        const std::string command = ShellQuoted(VELMORAN_PYTHON) + " " +
                                    ShellQuoted(VELMORAN_TEST_DATA "/network/structure_function_reference.py") +
                                    " cases " + ShellQuoted(m_folder.Path().string());
        EXPECT_EQ(0, std::system(command.c_str())) << command;
    }
    const std::filesystem::path& Folder() const { return m_folder.Path(); }

private:
    TempFolder m_folder{"ostrel_summaries"};
};

// The static local is built at the first call, so the script runs once however many cases are
// read, and not at all when no test asks for them. The returned reference stays valid until the
// statics are destroyed at exit.
const std::filesystem::path& ReferenceFolder() {
    static const ReferenceCases cases;
    return cases.Folder();
}

// The file is a 4-byte m followed by three blocks of m * m 4-byte elements: functional values as
// float, fibre counts as int32, distances as float. The order of the reads is the format.
Case ReadCase(int index) {
    std::ifstream f(ReferenceFolder() / ("case" + std::to_string(index) + ".bin"), std::ios::binary);
    Case c;
    // If the file cannot be opened, m keeps its default 0, the vectors stay empty and the stream
    // check at the end reports the case.
    f.read(reinterpret_cast<char*>(&c.m), 4);
    const size_t n = static_cast<size_t>(c.m) * c.m;
    c.fc.resize(n);
    c.fibres.resize(n);
    c.distances.resize(n);
    f.read(reinterpret_cast<char*>(c.fc.data()), static_cast<std::streamsize>(n * 4));
    f.read(reinterpret_cast<char*>(c.fibres.data()), static_cast<std::streamsize>(n * 4));
    f.read(reinterpret_cast<char*>(c.distances.data()), static_cast<std::streamsize>(n * 4));
    // Reading exactly up to the last byte leaves the stream good, because the end is noticed only
    // by a read beyond it. A file that is too short fails here.
    EXPECT_TRUE(f.good()) << "case " << index;
    return c;
}

// A "variant" line names the block that the following lines belong to, until the next such line. A
// "values" line holds the scalars, and a line with another key holds one array.
std::map<std::string, Expected> ReadExpected(int index) {
    std::ifstream f(ReferenceFolder() / ("case" + std::to_string(index) + ".txt"));
    std::map<std::string, Expected> out;
    std::string line, variant;
    while (std::getline(f, line)) {
        std::istringstream row(line);
        std::string key;
        row >> key;
        if (key == "variant") {
            row >> variant;
        } else if (key == "values") {
            double v;
            while (row >> v) out[variant].values.push_back(v);
        } else {
            // An array line gives its element count before the elements. The key is not stored, so
            // arrays are told apart by their order in the file. Elements the line lacks stay 0.
            size_t n = 0;
            row >> n;
            std::vector<double> a(n);
            for (double& v : a) row >> v;
            out[variant].arrays.push_back(a);
        }
    }
    return out;
}

// The absolute part keeps an expected 0 testable and the relative part allows for float rounding
// of large values: the tolerance is 1e-6 at 0 and about 0.3 at 30000.
void ExpectClose(double expected, double actual, const std::string& what) {
    EXPECT_NEAR(expected, actual, 1e-6 + 1e-5 * std::fabs(expected)) << what;
}

using Method = int (KVQ_DTIProcessing::*)(const float*, const int*, const float*, int, RATIOPAR**);

TEST(StructureFunctionSummary, EveryVariantEqualsScipyAndNumpyOnTheSeededCases) {
    // The four methods share one signature, so pointers to members let a single loop body check
    // them. The names are the keys under which the script writes its variants.
    const std::pair<const char*, Method> variants[] = {
        {"pearson", &KVQ_DTIProcessing::ObtainGlobalfMRIandDTIConnInfo},
        {"spearman", &KVQ_DTIProcessing::GlobalfMRIandDTIConnInfoNew},
        {"intra", &KVQ_DTIProcessing::GlobalfMRIandDTIConnInfoIntra},
        {"inter", &KVQ_DTIProcessing::GlobalfMRIandDTIConnInfoInter},
    };
    // One object serves every case and variant in turn. Each record is read before the next call
    // on the object, so nothing here relies on a record outliving that call.
    KVQ_DTIProcessing dti;
    for (int index = 0; index < 4; ++index) {
        const Case c = ReadCase(index);
        const std::map<std::string, Expected> expected = ReadExpected(index);
        for (const auto& [name, method] : variants) {
            const std::string label = "case " + std::to_string(index) + " " + name;
            RATIOPAR* r = nullptr;
            ASSERT_EQ(1, (dti.*method)(c.fc.data(), c.fibres.data(), c.distances.data(), c.m, &r)) << label;
            ASSERT_NE(nullptr, r) << label;
            const Expected& e = expected.at(name);
            ASSERT_EQ(4u, e.values.size()) << label;
            ASSERT_EQ(4u, e.arrays.size()) << label;
            const float values[] = {r->fValue1, r->fValue2, r->fValue3, r->fValue4};
            for (int k = 0; k < 4; ++k) ExpectClose(e.values[k], values[k], label + " value " + std::to_string(k + 1));
            // Two lengths of the record are compared with arrays 1 and 2 before any element is
            // read. The loop below takes the length of all four arrays from the reference.
            ASSERT_EQ(static_cast<int>(e.arrays[0].size()), r->nNum1) << label;
            ASSERT_EQ(static_cast<int>(e.arrays[1].size()), r->nNum2) << label;
            const float* arrays[] = {r->pfArray1, r->pfArray2, r->pfArray3, r->pfArray4};
            for (int k = 0; k < 4; ++k)
                for (size_t i = 0; i < e.arrays[k].size(); ++i)
                    ExpectClose(e.arrays[k][i], arrays[k][i], label + " array " + std::to_string(k + 1) + "[" +
                                                                  std::to_string(i) + "]");
        }
        // The per-area summary is the Pearson one over all pairs.
        RATIOPAR* area = nullptr;
        // The area summary is asked for between the initialise and uninitialise calls, and its
        // record is read before the latter.
        ASSERT_EQ(1, dti.fMRIandDTIInfInitialize());
        ASSERT_EQ(1, dti.ObtainfMRIandDTIInfo(c.fc.data(), c.fibres.data(), c.distances.data(), c.m, &area));
        ExpectClose(expected.at("pearson").values[0], area->fValue1, "area summary value 1");
        ExpectClose(expected.at("pearson").arrays[0].back(), area->pfArray1[area->nNum1 - 1], "area summary array 1");
        EXPECT_EQ(1, dti.fMRIandDTIInfUninitialize());
    }
}

TEST(StructureFunctionSummary, FourNodesWorkedByHand) {
    // Pairs (0,1) 2 fibres, 0.5, 1.5 mm; (0,2) 0 fibres, 0.1, 2.2 mm; (0,3) 4 fibres, 0.9, 3.0 mm;
    // (1,2) 1 fibre, 0.3, 0.4 mm; (1,3) 0, -0.2, 1.9 mm; (2,3) 2 fibres, 0.7, 3.9 mm.
    const std::vector<float> fc = {1, 0.5f, 0.1f, 0.9f, 0.5f, 1, 0.3f, -0.2f, 0.1f, 0.3f, 1, 0.7f, 0.9f, -0.2f, 0.7f, 1};
    const std::vector<int32_t> fibres = {0, 2, 0, 4, 2, 0, 1, 0, 0, 1, 0, 2, 4, 0, 2, 0};
    const std::vector<float> dist = {0, 1.5f, 2.2f, 3.0f, 1.5f, 0, 0.4f, 1.9f, 2.2f, 0.4f, 0, 3.9f, 3.0f, 1.9f, 3.9f, 0};
    ostrel::StructureFunctionSummary s;
    std::string why;
    ASSERT_TRUE(ostrel::SummariseStructureFunction(fc.data(), fibres.data(), dist.data(), 4, ostrel::SummaryPairs::All,
                                                   ostrel::SummaryCorrelation::Pearson, s, why));
    // Bins 0..3: connected 0.3 | 0.5 | - | 0.9, 0.7; unconnected - | -0.2 | 0.1 | -.
    const std::vector<double> connected = {0.3, 0.5, 0.0, 0.8}, unconnected = {0.0, -0.2, 0.1, 0.0};
    // A pair's bin is its distance rounded down, so 1.5 falls in bin 1 and both 3.0 and 3.9 in bin
    // 3. The largest distance, 3.9, sets four bins for both arrays, although unconnected pairs
    // reach only 2.2. Empty bins read 0.
    ASSERT_EQ(4u, s.connectedByDistance.size());
    ASSERT_EQ(4u, s.unconnectedByDistance.size());
    for (size_t b = 0; b < 4; ++b) {
        EXPECT_NEAR(connected[b], s.connectedByDistance[b], 1e-7) << b;
        EXPECT_NEAR(unconnected[b], s.unconnectedByDistance[b], 1e-7) << b;
    }
    // Counts 0..4: FC (0.1 - 0.2) / 2 | 0.3 | (0.5 + 0.7) / 2 | - | 0.9; distances likewise.
    ASSERT_EQ(5u, s.fcByFibres.size());
    // Pairs without fibres have their own bin 0, here (0,2) and (1,3), whose mean distance is (2.2
    // + 1.9) / 2 = 2.05. No pair has three fibres, so that bin reads 0.
    EXPECT_NEAR(-0.05, s.fcByFibres[0], 1e-7);
    EXPECT_NEAR(0.6, s.fcByFibres[2], 1e-7);
    EXPECT_EQ(0.0f, s.fcByFibres[3]);
    EXPECT_NEAR(2.05, s.distanceByFibres[0], 1e-6);
    EXPECT_NEAR(2.7, s.distanceByFibres[2], 1e-6);
    EXPECT_NEAR(0.6, s.connectedMeanFc, 1e-7);     // (0.5 + 0.9 + 0.3 + 0.7) / 4
    EXPECT_NEAR(4.0 / 6.0, s.connectedFraction, 1e-7);

    // Within a hemisphere: (0,2) and (1,3), neither connected; three pairs are needed for a correlation.
    ASSERT_TRUE(ostrel::SummariseStructureFunction(fc.data(), fibres.data(), dist.data(), 4,
                                                   ostrel::SummaryPairs::WithinHemisphere,
                                                   ostrel::SummaryCorrelation::Pearson, s, why));
    // s still holds the first summary when the second call starts, with a connected mean of 0.6
    // for instance, so these zeros also show that the old results are replaced.
    EXPECT_EQ(0.0f, s.fcFibreCorrelation);
    EXPECT_EQ(0.0f, s.fcDistanceCorrelation);
    EXPECT_EQ(0.0f, s.connectedMeanFc);
    EXPECT_EQ(0.0f, s.connectedFraction);
    EXPECT_EQ(1u, s.fcByFibres.size());  // largest count 0
}

TEST(StructureFunctionSummary, CountsAndDistancesBeyondABlocksBinsAreSummedAsOneBlock) {
    // 40 nodes; the pair (0, 1) has 20000 fibres and lies 30000.5 mm apart, more bins than the row
    // blocks hold each: the same summary as numpy's bins (only these two pairs reach them).
    const int m = 40;
    std::vector<float> fc(m * m, 0.25f), dist(m * m, 2.5f);
    std::vector<int32_t> fibres(m * m, 1);
    // Index 1 is position (0, 1) and index m is position (1, 0), so both halves of each matrix
    // stay equal.
    fc[1] = fc[m] = 0.75f;
    fibres[1] = fibres[m] = 20000;
    dist[1] = dist[m] = 30000.5f;
    ostrel::StructureFunctionSummary s;
    std::string why;
    ASSERT_TRUE(ostrel::SummariseStructureFunction(fc.data(), fibres.data(), dist.data(), m, ostrel::SummaryPairs::All,
                                                   ostrel::SummaryCorrelation::Pearson, s, why))
        << why;
    // One bin for each count from 0 to the largest, hence 20000 + 1. The distance bins follow the
    // same rule after rounding 30000.5 down.
    ASSERT_EQ(20001u, s.fcByFibres.size());
    // Exact comparison works because bin 20000 holds a single pair and the other filled bin
    // averages equal values, all of them exact in binary.
    EXPECT_EQ(0.75f, s.fcByFibres[20000]);
    EXPECT_EQ(0.25f, s.fcByFibres[1]);
    EXPECT_EQ(0.0f, s.fcByFibres[2]);
    EXPECT_EQ(30000.5f, s.distanceByFibres[20000]);
    ASSERT_EQ(30001u, s.connectedByDistance.size());
    EXPECT_EQ(0.75f, s.connectedByDistance[30000]);
    EXPECT_EQ(0.25f, s.connectedByDistance[2]);
    // Every pair connected, FC rising with count and distance: both correlations 1.
    EXPECT_NEAR(1.0, s.fcFibreCorrelation, 1e-6);
    // The other 779 of the 780 pairs coincide in one point, so the data are two distinct points.
    // These lie on a rising line, which makes the Pearson correlation 1.
    EXPECT_NEAR(1.0, s.fcDistanceCorrelation, 1e-6);
}

TEST(StructureFunctionSummary, AverageRanksShareTiesAndLeaveNoNumberUnranked) {
    // Ranks start at 1. The value 1 gets rank 1 and 2 gets rank 2, and the three 3s take places 3,
    // 4 and 5, so each receives their mean, 4.
    const std::vector<double> ranks = ostrel::AverageRanks({3, 1, 3, 2, 3});
    EXPECT_EQ((std::vector<double>{4, 1, 4, 2, 4}), ranks);
    const std::vector<double> withNaN = ostrel::AverageRanks({2, std::nan(""), 1});
    // The NaN takes no place in the order: 1 and 2 are ranked as if they were alone, and the NaN's
    // own rank stays NaN.
    EXPECT_EQ(2.0, withNaN[0]);
    EXPECT_TRUE(std::isnan(withNaN[1]));
    EXPECT_EQ(1.0, withNaN[2]);
    EXPECT_EQ(0.0, ostrel::PearsonCorrelation({1, 2, 3}, {5, 5, 5}));  // a constant side
    EXPECT_EQ(0.0, ostrel::PearsonCorrelation({1, 2}, {2, 1}));        // fewer than three pairs
}

TEST(StructureFunctionSummary, RefusedInputsGiveNoRecordAndOneMessage) {
    const std::vector<float> fc(9, 0.5f), dist(9, 1.0f);
    // The -3 sits at row 1, column 2 counted from 0, and the expected message names the pair from
    // 1, as (2, 3).
    std::vector<int32_t> fibres = {0, 1, 2, 1, 0, -3, 2, -3, 0};
    std::vector<float> far = dist;
    far[1] = far[3] = 5e6f;
    struct Refusal {
        const float* fc;
        const int32_t* fibres;
        const float* dist;
        int m;
        const char* message;
    };
    // Valid counts for the other rows, so that each refusal has a single cause and the message can
    // be tied to it.
    std::vector<int32_t> sound = {0, 1, 2, 1, 0, 3, 2, 3, 0};
    const Refusal refusals[] = {
        {fc.data(), fibres.data(), dist.data(), 3,
         "No structure-function summary was made: the fibre count -3 of the pair (2, 3) is negative."},
        {nullptr, sound.data(), dist.data(), 3, "No structure-function summary was made: no functional matrix was given."},
        {fc.data(), sound.data(), dist.data(), -1,
         "No structure-function summary was made: the matrices cannot have -1 rows."},
        {fc.data(), sound.data(), far.data(), 3,
         "No structure-function summary was made: the distance 5000000.000000 mm is beyond the 1048576 1-mm bins of "
         "a summary."},
    };
    for (const Refusal& r : refusals) {
        RecordingSink sink;
        KVQ_DTIProcessing dti;
        dti.SetMessageSink(&sink);
        // Starts as a non-null pointer to something that is no record, so the null check below
        // proves that a refusal clears the output. It must never be dereferenced.
        RATIOPAR* out = reinterpret_cast<RATIOPAR*>(&sink);
        EXPECT_EQ(0, dti.GlobalfMRIandDTIConnInfoNew(r.fc, r.fibres, r.dist, r.m, &out)) << r.message;
        EXPECT_EQ(nullptr, out);
        EXPECT_EQ(r.message, sink.LastText());
    }
    // No pair (one node): a record of no element and zeros.
    KVQ_DTIProcessing dti;
    RATIOPAR* out = nullptr;
    // With m = 1 there is no pair to summarise, yet this counts as success: the call returns 1 and
    // a record with both lengths 0, unlike the refusals above.
    ASSERT_EQ(1, dti.ObtainfMRIandDTIInfo(fc.data(), sound.data(), dist.data(), 1, &out));
    EXPECT_EQ(0, out->nNum1);
    EXPECT_EQ(0, out->nNum2);
    EXPECT_EQ(0.0f, out->fValue4);
}

}  // namespace
