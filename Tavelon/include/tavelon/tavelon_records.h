#pragma once
// Records of the processing library's interface that are not shared with the rendering library
// (those live in common/records.h).

#include <cstdint>
#include <climits>

// The two inclusive bin ranges kept by the band-pass filter, in a 512-point spectrum whose zero
// frequency sits at bin 256 (the filter multiplies the series by (-1)^t before the transform).
// A job fills them symmetrically about bin 256; the defaults are overwritten by every job.
struct BANDPASSPAR {
    int32_t nBand1Start = 5;
    int32_t nBand1End = 42;
    int32_t nBand2Start = 216;
    int32_t nBand2End = 252;
};
static_assert(sizeof(BANDPASSPAR) == 16);

// Critical values of Student's t distribution: fT[r][c] is the t with P(T > t) = fP[c] for nDF[r]
// degrees of freedom. Row 49 is the limit of infinitely many degrees of freedom.
struct TTABLEPAR {
    float fP[9];
    int32_t nDF[50];
    float fT[50][9];
};

// nDF of the row of infinitely many degrees of freedom.
constexpr int32_t kTTableInfiniteDF = INT32_MAX;

// The settings of a graph measure, filled by the network commands and read by the adjacency and
// robustness methods: node count, fraction of node pairs kept (10.0 selects the random removal
// order of the robustness curves), sign (0 both by magnitude, 1 positive, 2 negative) and method.
struct MATRIXINFO {
    int32_t nNodes = 84;
    float fSparsity = 0.1f;
    int32_t nSign = 0;
    int32_t nMethod = 1;
};
static_assert(sizeof(MATRIXINFO) == 16);

// The statistics settings of one analysis, filled by the model dialog and read by the tests of the
// processing library: correction methods 0 Bonferroni, 1 false-discovery rate, 2 none; connection
// type 0 both, 1 synchronous, 2 asynchronous; group sizes of the four groups in stack order.
struct CORRECTPAR {
    int32_t nNegate = 0;
    int32_t nReserved = 0;
    uint8_t nGrpCount = 2;
    uint8_t nGrpList[11] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    int32_t nRegionCount = 84;
    int32_t nConnType = 1;
    float fAlpha = 0.05f;
    int32_t nTestPair = 1;
    int32_t nGrpChoice = 1;
    int32_t nCorrectMethod = 0;
    int32_t nGrpSize[4] = {0, 0, 0, 0};
    int32_t nGrpCorrectMethod = 0;
    int32_t nActCorrectMethod = 0;
    float fGrpAlpha = 0.05f;
    float fActAlpha = 0.05f;
    float fWeightThreshold = 0.0f;
};
static_assert(sizeof(CORRECTPAR) == 80);

// The covariates a covariate regression removes, each 1 = on: the six motion parameters, the global
// mean, the white-matter mean and the CSF mean. nOther is kept for the job's dialog; no regression
// reads it.
struct REGINFO {
    int32_t nMotion = 0;
    int32_t nGlobal = 0;
    int32_t nWhiteMatter = 0;
    int32_t nCSF = 0;
    int32_t nOther = 0;
};
static_assert(sizeof(REGINFO) == 20);

// The regressors of one volume: the six motion parameters of the motion file in 0..5; the
// regressions write the volume's mean signals after them and use one further slot as scratch for
// the current voxel value. Zero-filled, so nothing unset is ever read or written out.
struct MOTIONPAR {
    double dbValue[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
};
static_assert(sizeof(MOTIONPAR) == 80);
