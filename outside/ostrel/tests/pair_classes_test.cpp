// The functional-structural pair classes of one record, on a matrix worked out by hand.
#include "ostrel/KVQ_DTIProcessing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct PairMessageSink : MessageSink {
    std::vector<std::string> texts;
    void ShowMessage(const std::string& text, const std::string&, MessageSeverity) override { texts.push_back(text); }
};

TEST(PairClasses, FibresAndPositiveFunctionGiveOneNoFibresTwoEverythingElseZero) {
    const float nan = std::nanf("");
    // Row-major 3 x 3; the matrices need not be symmetric, each position is classed on its own.
    const std::vector<float> functional = {0.9f, 0.5f, 0.4f,   //
                                           0.5f, 0.7f, -0.2f,  //
                                           nan,  0.0f, 0.3f};
    const std::vector<int> counts = {4, 0, 3,  //
                                     2, 0, 5,  //
                                     1, 6, -1};
    const std::vector<float> distances(9, 3.0f);
    KVQ_DTIProcessing dti;
    float* classes = nullptr;
    ASSERT_EQ(1, dti.ObtainGlobalfMRIandDTIPairInfo(functional.data(), counts.data(), distances.data(), 3, &classes));
    ASSERT_NE(nullptr, classes);
    // Diagonal 0 whatever it holds; (0,1) no fibres: 2; (0,2) and (1,0) fibres: 1; (1,2) negative
    // function: 0; (2,0) NaN: 0; (2,1) function 0: 0.
    const std::vector<float> expected = {0, 2, 1, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(expected, std::vector<float>(classes, classes + 9));
}

TEST(PairClasses, NoVoxelOrNoMatrixIsRefusedWithAMessage) {
    PairMessageSink sink;
    KVQ_DTIProcessing dti;
    dti.SetMessageSink(&sink);
    const float one = 1.0f;
    const int count = 1;
    float* classes = &const_cast<float&>(one);
    EXPECT_EQ(0, dti.ObtainGlobalfMRIandDTIPairInfo(&one, &count, &one, 0, &classes));
    EXPECT_EQ(nullptr, classes);
    EXPECT_EQ(0, dti.ObtainGlobalfMRIandDTIPairInfo(nullptr, &count, &one, 1, &classes));
    ASSERT_EQ(2u, sink.texts.size());
    EXPECT_EQ("No pair classes were found: the area's record has 0 voxels.", sink.texts[0]);
}

}  // namespace
