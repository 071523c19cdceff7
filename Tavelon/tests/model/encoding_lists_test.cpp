// The encoding builders: listing, the descending exchange sort with its order of ties, the cuts at
// 0.1 and 0.05, the thinning of inputs, buffers that grow to the records a builder fills, and
// refused arguments.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "QZ_fMRIProcessing.h"
#include "velmoran_common/message_sink.h"

namespace {

struct Stack {
    int n;
    int subjects;
    std::vector<PBCONNPR> records;
    Stack(int regions, int count) : n(regions), subjects(count), records(static_cast<size_t>(regions) * regions * count) {}
    // The connection from region `from` to region `to` of subject s, with its p value.
    void Connect(int s, int from, int to, float weight, float p = 0.001f) {
        PBCONNPR& r = records[static_cast<size_t>(s) * n * n + static_cast<size_t>(from) * n + to];
        r.fSynchWeight = weight;
        r.fSynchP = p;
    }
};

CORRECTPAR Subjects(int count) {
    CORRECTPAR c;
    c.nGrpSize[0] = count;
    c.nCorrectMethod = 2;  // no correction: a p value below 0.05 keeps its weight
    c.fAlpha = 0.05f;
    return c;
}

std::vector<int> Indexes(const DCMIOBAENCODEPAR& r, int list) {
    return std::vector<int>(r.nIndex[list], r.nIndex[list] + r.nCount[list]);
}
std::vector<float> Values(const DCMIOBAENCODEPAR& r, int list) {
    return std::vector<float>(r.fValue[list], r.fValue[list] + r.nCount[list]);
}

}  // namespace

TEST(EncodingLists, ExchangeSortOrdersEqualValuesByItsExchanges) {
    QZ_fMRIProcessing q;
    DCMIOBAENCODEPAR record;
    const int regions[4] = {10, 11, 12, 13};  // a, b, c, d
    const float values[4] = {2.0f, 1.0f, 2.0f, 3.0f};
    for (int k = 0; k < 4; ++k) {
        record.nCount[k] = 4;
        std::copy(regions, regions + 4, record.nIndex[k]);
        std::copy(values, values + 4, record.fValue[k]);
    }
    const DCMIOBAENCODEPAR* sorted = q.SortEncodeLists(&record, 1);
    ASSERT_NE(sorted, nullptr);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(Indexes(sorted[0], k), (std::vector<int>{13, 12, 10, 11})) << "list " << k;  // d, c, a, b
        EXPECT_EQ(Values(sorted[0], k), (std::vector<float>{3.0f, 2.0f, 2.0f, 1.0f}));
    }
    EXPECT_EQ(Indexes(record, 0), (std::vector<int>{10, 11, 12, 13})) << "the input stays as it was";
    q.FreeSortedEncodeLists();
    EXPECT_FALSE(q.pSortedEncodePar);
}

TEST(EncodingLists, SubjectListsAreSortedAndCutAtTheirThresholds) {
    // Region 0 receives 0.3 from 1, 0.06 from 2 and 0.2 from 3, and sends the same back, in both
    // the synchronous and the asynchronous arrays.
    Stack synchronous(4, 1), asynchronous(4, 1);
    const std::pair<int, float> partners[3] = {{1, 0.3f}, {2, 0.06f}, {3, 0.2f}};
    for (Stack* s : {&synchronous, &asynchronous})
        for (auto [j, w] : partners) s->Connect(0, j, 0, w), s->Connect(0, 0, j, w);
    QZ_fMRIProcessing q;
    CORRECTPAR settings = Subjects(1);
    const DCMIOBAENCODEPAR* lists = q.SingleIOBAEncodePar(4, synchronous.records.data(), asynchronous.records.data(), 1, &settings);
    ASSERT_NE(lists, nullptr);
    for (int k : {0, 2}) {
        EXPECT_EQ(Indexes(lists[0], k), (std::vector<int>{1, 3})) << "list " << k;
        EXPECT_EQ(Values(lists[0], k), (std::vector<float>{0.3f, 0.2f}));
    }
    for (int k : {1, 3}) {
        EXPECT_EQ(Indexes(lists[0], k), (std::vector<int>{1, 3, 2})) << "list " << k;
        EXPECT_EQ(Values(lists[0], k), (std::vector<float>{0.3f, 0.2f, 0.06f}));
    }
    // Region 1 receives 0.3 from 0 and sends 0.3 to it.
    EXPECT_EQ(Indexes(lists[1], 0), (std::vector<int>{0}));
    EXPECT_EQ(Indexes(lists[1], 2), (std::vector<int>{0}));
    EXPECT_FALSE(q.pSortedEncodePar) << "the sorted copy lives for one call";
}

TEST(EncodingLists, SinglePrecisionThresholdValuesSurviveTheirCuts) {
    Stack synchronous(4, 1), asynchronous(4, 1);
    const std::pair<int, float> partners[3] = {{1, 0.1f}, {2, 0.05f}, {3, 0.0499999f}};
    for (Stack* s : {&synchronous, &asynchronous})
        for (auto [j, w] : partners) s->Connect(0, j, 0, w), s->Connect(0, 0, j, w);
    QZ_fMRIProcessing q;
    CORRECTPAR settings = Subjects(1);
    const DCMIOBAENCODEPAR* lists = q.SingleIOBAEncodePar(4, synchronous.records.data(), asynchronous.records.data(), 1, &settings);
    ASSERT_NE(lists, nullptr);
    EXPECT_EQ(Indexes(lists[0], 0), (std::vector<int>{1}));     // 0.1f > 0.1 in double
    EXPECT_EQ(Indexes(lists[0], 2), (std::vector<int>{1}));
    EXPECT_EQ(Indexes(lists[0], 1), (std::vector<int>{1, 2}));  // 0.05f > 0.05 in double
    EXPECT_EQ(Indexes(lists[0], 3), (std::vector<int>{1, 2}));
}

TEST(EncodingLists, SubjectsTiesAndUnlistedWeights) {
    // Subject 0: region 4 receives 2, 1, 2, 3 from regions 0 .. 3 (a, b, c, d). Subject 1: region 4
    // receives only from region 2; a negative weight, a zero weight and a weight whose p value does
    // not pass are never listed.
    Stack synchronous(5, 2), asynchronous(5, 2);
    const float weights[4] = {2.0f, 1.0f, 2.0f, 3.0f};
    for (int j = 0; j < 4; ++j) synchronous.Connect(0, j, 4, weights[j]);
    synchronous.Connect(1, 2, 4, 0.7f);
    synchronous.Connect(1, 0, 4, -0.5f);
    synchronous.Connect(1, 1, 4, 0.0f);
    synchronous.Connect(1, 3, 4, 0.9f, 0.5f);
    QZ_fMRIProcessing q;
    CORRECTPAR settings = Subjects(2);
    const DCMIOBAENCODEPAR* lists = q.SingleIOBAEncodePar(5, synchronous.records.data(), asynchronous.records.data(), 1, &settings);
    ASSERT_NE(lists, nullptr);
    ASSERT_EQ(q.pEncodePar.capacity(), 10u);
    EXPECT_EQ(Indexes(lists[4], 0), (std::vector<int>{3, 2, 0, 1}));  // d, c, a, b
    EXPECT_EQ(Indexes(lists[5 + 4], 0), (std::vector<int>{2}));
    for (int r = 0; r < 10; ++r) {
        EXPECT_EQ(lists[r].nCount[1], 0) << "record " << r;
        EXPECT_EQ(lists[r].nCount[3], 0) << "record " << r;
    }
    EXPECT_EQ(Indexes(lists[2], 2), (std::vector<int>{4}));
    EXPECT_EQ(Indexes(lists[5 + 3], 2), (std::vector<int>{})) << "p 0.5 does not pass";
}

TEST(EncodingLists, NoSubjectsGiveAnEmptyArray) {
    Stack synchronous(3, 1), asynchronous(3, 1);
    QZ_fMRIProcessing q;
    q.pEncodePar.Renew(7);
    CORRECTPAR settings = Subjects(0);
    const DCMIOBAENCODEPAR* lists = q.SingleIOBAEncodePar(3, synchronous.records.data(), asynchronous.records.data(), 1, &settings);
    EXPECT_NE(lists, nullptr);
    EXPECT_EQ(q.pEncodePar.capacity(), 0u);
}

TEST(EncodingLists, MatrixRowsListTheirPositiveEntriesInColumnOrder) {
    const int n = 3;
    const std::vector<float> m0 = {0, 0.5f, 0.2f, 0, 0, 0, -1.0f, 0.3f, 0};
    const std::vector<float> m1 = {0, 0, 0, 0.4f, 0, 0.1f, 0, 0, 0};
    const std::vector<float> m2 = {0, 0, 0, 0, 0, 0, 0, 0, 2.0f};
    const std::vector<float> m3 = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    QZ_fMRIProcessing q;
    std::vector<float> a = m0, b = m1, c = m2, d = m3;
    const DCMIOBAENCODEPAR* lists = q.ObtainDCMIOBAEncodePar(n, a.data(), b.data(), c.data(), d.data());
    ASSERT_NE(lists, nullptr);
    EXPECT_EQ(Indexes(lists[0], 0), (std::vector<int>{1, 2}));
    EXPECT_EQ(Indexes(lists[1], 0), (std::vector<int>{}));
    EXPECT_EQ(Indexes(lists[2], 0), (std::vector<int>{1}));
    EXPECT_EQ(Indexes(lists[1], 1), (std::vector<int>{0, 2}));
    EXPECT_EQ(Indexes(lists[2], 2), (std::vector<int>{2}));
    EXPECT_EQ(lists[0].nCount[3] + lists[1].nCount[3] + lists[2].nCount[3], 0);
}

TEST(EncodingLists, StrongestInputDropsTheInputsItDrives) {
    // Region 0's candidates: 1 (0.9, synchronous), 3 (0.7, asynchronous), 2 (0.5, synchronous).
    // Region 1 drives region 3, so 3 is dropped although it is stronger than 2.
    const int n = 4;
    std::vector<float> m0(n * n), m1(n * n), m2(n * n), m3(n * n);
    m0[0 * n + 1] = 0.9f;
    m0[0 * n + 2] = 0.5f;
    m1[0 * n + 3] = 0.7f;
    m0[3 * n + 1] = 0.4f;  // region 3's synchronous input from region 1
    // Region 2 has one candidate, an asynchronous one.
    m1[2 * n + 0] = 0.6f;
    QZ_fMRIProcessing q;
    const DCMIOBAENCODEPAR* lists = q.CorElimatedDCMIOBACodePar(n, m0.data(), m1.data(), m2.data(), m3.data());
    ASSERT_NE(lists, nullptr);
    EXPECT_EQ(Indexes(lists[0], 0), (std::vector<int>{1, 2}));
    EXPECT_EQ(Indexes(lists[0], 1), (std::vector<int>{}));
    EXPECT_EQ(Indexes(lists[2], 1), (std::vector<int>{0}));
    EXPECT_EQ(lists[2].nCount[0], 0);
}

TEST(EncodingLists, ThinningTakesTwoCandidatesPerRegionOf116) {
    // Every region has both kinds of input from every other region: 2n = 232 candidates, more than
    // one list holds. The strongest drives all others, so one input is kept.
    const int n = 116;
    std::vector<float> m0(n * n), m1(n * n), m2(n * n), m3(n * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            m0[i * n + j] = 1.0f + 0.001f * j;
            m1[i * n + j] = 0.5f + 0.001f * j;
        }
    QZ_fMRIProcessing q;
    const DCMIOBAENCODEPAR* lists = q.CorElimatedDCMIOBACodePar(n, m0.data(), m1.data(), m2.data(), m3.data());
    ASSERT_NE(lists, nullptr);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(Indexes(lists[i], 0), (std::vector<int>{n - 1})) << "region " << i;
        EXPECT_EQ(lists[i].nCount[1], 0);
    }
}

TEST(EncodingLists, GroupListsGrowTheBufferLeftByAnEarlierBuilder) {
    // Four groups of three subjects; group g has the connection g -> 4 (weights 0.5, 0.6, 0.7).
    const int n = 5;
    Stack synchronous(n, 12), asynchronous(n, 12);
    for (int g = 0; g < 4; ++g)
        for (int s = 0; s < 3; ++s) synchronous.Connect(3 * g + s, g, 4, 0.5f + 0.1f * s);
    CORRECTPAR settings = Subjects(3);
    settings.nGrpSize[1] = settings.nGrpSize[2] = settings.nGrpSize[3] = 3;
    settings.nGrpCorrectMethod = 2;
    settings.fGrpAlpha = 0.05f;

    QZ_fMRIProcessing q;
    std::vector<float> zero(n * n);
    ASSERT_NE(q.ObtainDCMIOBAEncodePar(n, zero.data(), zero.data(), zero.data(), zero.data()), nullptr);
    ASSERT_EQ(q.pEncodePar.capacity(), static_cast<size_t>(n));
    const DCMIOBAENCODEPAR* lists = q.NewDCMIOBAEncodePar(n, synchronous.records.data(), asynchronous.records.data(), 1, &settings);
    ASSERT_NE(lists, nullptr);
    ASSERT_GE(q.pEncodePar.capacity(), static_cast<size_t>(4 * n));
    for (int g = 0; g < 4; ++g) {
        EXPECT_EQ(Indexes(lists[g * n + 4], 0), (std::vector<int>{g})) << "group " << g;
        ASSERT_EQ(lists[g * n + 4].nCount[0], 1);
        EXPECT_GT(lists[g * n + 4].fValue[0][0], 5.0f) << "the group t value";
        EXPECT_EQ(Indexes(lists[g * n + g], 2), (std::vector<int>{4}));
    }
}

TEST(EncodingLists, RefusedArgumentsGiveAMessageAndNull) {
    QZ_fMRIProcessing q;
    RecordingSink sink;
    q.SetMessageSink(&sink);
    std::vector<float> m(201 * 201);
    EXPECT_EQ(q.ObtainDCMIOBAEncodePar(201, m.data(), m.data(), m.data(), m.data()), nullptr);
    EXPECT_EQ(q.CorElimatedDCMIOBACodePar(0, m.data(), m.data(), m.data(), m.data()), nullptr);
    CORRECTPAR settings = Subjects(1);
    EXPECT_EQ(q.SingleIOBAEncodePar(4, nullptr, nullptr, 1, &settings), nullptr);
    EXPECT_EQ(q.NewDCMIOBAEncodePar(300, nullptr, nullptr, 1, &settings), nullptr);
    ASSERT_EQ(sink.messages.size(), 4u);
    EXPECT_EQ(sink.messages[0], "The network model takes 1 to 200 regions; 201 were given.");
}
