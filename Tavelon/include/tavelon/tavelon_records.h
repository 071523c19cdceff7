#pragma once
// Records of the processing library's interface that no other layer shares. Those the rendering
// library or the spreadsheet layer also use (MOTIONPAR, EXCELINPUTPAR among them) live in
// common's records.h, included here so that callers of the processing library find them all.

#include "velmoran_common/records.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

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

// The fewest volumes a region-pair connectivity reads: a correlation's t statistic has n - 2
// degrees of freedom.
constexpr int kMinCorrelationTimePoints = 3;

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
// The group list and the activation method, which only some callers set, start at 0 so that no
// caller hands the library an unset byte.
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

// The regions chosen for a single-mode task analysis, as 0-based region indexes (region number - 1);
// the first nChosen entries are in use. Zero-filled, so an unset list is empty.
struct MASKPAR {
    int32_t nReserved1 = 0;
    int32_t nReserved2 = 0;
    int32_t nRegionCount = 0;
    int32_t nChosen = 0;
    int32_t nIndex[200] = {};
};
static_assert(sizeof(MASKPAR) == 816);

// The regions driven by each of the three task modes of a multiple-mode analysis, 0-based. Every
// count starts at 0, so a list that a region text never reaches is empty rather than unset.
struct MULTITASKBRPAR {
    struct ModeRegions {
        int32_t nChosen = 0;
        int32_t nIndex[50] = {};
    };
    int32_t nRegionCount = 0;
    ModeRegions stMode[3];
};
static_assert(sizeof(MULTITASKBRPAR) == 616);

// The first 16 bytes of the single-mode task signal file, as they lie in the file (little-endian,
// two bytes of padding at the end). The third and fifth values are carried to the library unread.
struct TASKSINGLEMODEHEAD {
    int16_t nBlocks = 250;
    int16_t nSteps = 4;
    int32_t nThird = 1000;
    int32_t nValues = 4000;
    int16_t nFifth = 4;
};
static_assert(sizeof(TASKSINGLEMODEHEAD) == 16);
static_assert(offsetof(TASKSINGLEMODEHEAD, nValues) == 8 && offsetof(TASKSINGLEMODEHEAD, nFifth) == 12);

// The first 20 bytes of the multiple-mode task signal file (padding after the mode count, the steps
// and the sixth value). The mode count is carried only: three signals always follow.
struct TASKMULTIPLEMODESHEAD {
    uint8_t nModes = 3;
    int16_t nBlocks = 250;
    int16_t nSteps = 4;
    int32_t nFourth = 1000;
    int32_t nValues = 4000;
    int16_t nSixth = 4;
};
static_assert(sizeof(TASKMULTIPLEMODESHEAD) == 20);
static_assert(offsetof(TASKMULTIPLEMODESHEAD, nBlocks) == 2 && offsetof(TASKMULTIPLEMODESHEAD, nSteps) == 4 &&
              offsetof(TASKMULTIPLEMODESHEAD, nFourth) == 8 && offsetof(TASKMULTIPLEMODESHEAD, nValues) == 12 &&
              offsetof(TASKMULTIPLEMODESHEAD, nSixth) == 16);

// A single-mode task paradigm. Block b is a task block when blockKinds[b] is 1 and a rest block when
// it is 0 (other kinds are skipped); step s of the k-th task block takes stimulus[k * nSteps + s].
// The record owns its arrays.
struct TASKPARSSINGLEMODE {
    int16_t nBlocks = 250;
    int16_t nSteps = 4;
    int32_t nThird = 1000;
    int32_t nValues = 4000;
    int16_t nFifth = 4;
    std::vector<uint8_t> blockKinds;
    std::vector<float> stimulus;
};

// A multiple-mode task paradigm: in a task block all three modes drive their own regions at once,
// each with its own signal indexed as the single-mode stimulus. Three signals always, whatever
// nModes says. The record owns its arrays.
struct TASKPARSMULTIPLEMODES {
    uint8_t nModes = 3;
    int16_t nBlocks = 250;
    int16_t nSteps = 4;
    int32_t nFourth = 1000;
    int32_t nValues = 4000;
    int16_t nSixth = 4;
    std::vector<uint8_t> blockKinds;
    std::vector<float> signal[3];
};

// The stimulation settings of an energy or activity simulation, six 32-bit integers as the caller
// fills them (no defaults are relied on): full drive (1 = the stimulated regions take the whole
// stimulus, before nReducedStim), reduced drive (1 = scaled by the operation's reduction factor),
// region count and step count (read by the frequency-domain variants only), and the two stimulated
// regions (0-based).
struct ACTIVFENERGYPAR {
    int32_t nFullStim = 0;
    int32_t nReducedStim = 0;
    int32_t nRegionCount = 0;
    int32_t nIterations = 0;
    int32_t nStimRegion1 = 0;
    int32_t nStimRegion2 = 0;
};
static_assert(sizeof(ACTIVFENERGYPAR) == 24);

// The task regions of a multi-region simulation: two leading integers no operation reads, the number
// of simulated subjects (per-subject simulations only), the region count, the steps of each phase,
// and the nTaskRegions regions driven, 0-based, in their driving order. The list holds
// kBAPARTaskRegions slots; a count above that is refused.
constexpr int kBAPARTaskRegions = 512;
struct BAPAR {
    int32_t nFirst = 0;
    int32_t nSecond = 0;
    int32_t nSubjects = 1;
    int32_t nRegionCount = 0;
    int32_t nSteps = 0;
    int32_t nTaskRegions = 0;
    int32_t anTaskRegion[kBAPARTaskRegions] = {};
};
static_assert(sizeof(BAPAR) == 24 + 4 * kBAPARTaskRegions);

// One region's frequency-domain node equation: the constant term (bin 0, real part), one coefficient
// per entry of its synchronous (list 0, added) and asynchronous (list 1, subtracted) inputs, and the
// input spectrum, real and imaginary parts of bins 0 .. 255 (slots 256 .. 259 are never used). Held
// in memory only; arrays of it are made zero-filled.
struct DCMREGPAR {
    float fConstant = 0.0f;
    float fCoef[2][200] = {};
    double dbInputRe[260] = {};
    double dbInputIm[260] = {};
};
static_assert(sizeof(DCMREGPAR) == 5768);
