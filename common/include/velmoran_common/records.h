#pragma once
// The small plain records that the processing library, the rendering library, the spreadsheet
// layer and the program pass to each other. Records without pointers that are written raw to data files have their byte size
// fixed here by static_assert; records with pointers use native pointers and nothing relies on
// their size.

#include <cstdint>

// One voxel position.
struct BACOORdPAR {
    int16_t x = 0;
    int16_t y = 0;
    int16_t z = 0;
};
static_assert(sizeof(BACOORdPAR) == 6);

// One region of a label volume: region tables are arrays of it. Only element 0's nRegions and
// nTimePoints are read.
struct BAMASKPAR {
    int32_t nRegions = 84;
    int32_t nTimePoints = 230;
    int32_t nVoxels = 0;
    int32_t nReserved[3] = {0, 0, 0};
    BACOORdPAR* pstVoxels = nullptr;
};

// One directed pair of regions of an n x n connection matrix (pair (i, j) at index i*n + j).
// Written raw to the causal-connectivity files: the layout is a file format.
struct PBCONNPR {
    float fSynchWeight = 0.0f;
    float fSynchSet = 0.0f;
    float fAsynchWeight = 0.0f;
    float fAsynchSet = 0.0f;
    float fSynchP = 100000.0f;   // 100000 = no value
    float fAsynchP = 100000.0f;  // 100000 = no value
    float fDistance = 100000.0f; // 100000 = not computed
};
static_assert(sizeof(PBCONNPR) == 28);

// One voxel's cubic trend c0 + c1 t + c2 t^2 + c3 t^3.
struct LINEARTRENDPAR {
    float fReserved1 = 0.0f;  // slope of a linear trend (read only by the float detrend)
    float fReserved2 = 0.0f;
    float fCoef[4];
    int32_t nIndex;  // loop index of the constructor (4 afterwards)
    LINEARTRENDPAR() {
        for (nIndex = 0; nIndex < 4; ++nIndex) fCoef[nIndex] = 0.0f;
    }
};
static_assert(sizeof(LINEARTRENDPAR) == 28);

// One voxel's nuisance regression: running sums, then coefficients.
struct REGRESSPAR {
    double dbCoef[10];
    double dbMatrix[10][10];
    int32_t nCol;  // inner loop index of the constructor (10 afterwards)
    int32_t nRow;  // outer loop index of the constructor (10 afterwards)
    REGRESSPAR() {
        for (nRow = 0; nRow < 10; ++nRow)
            for (nCol = 0; nCol < 10; ++nCol) dbMatrix[nRow][nCol] = 0.0;
        for (nCol = 0; nCol < 10; ++nCol) dbCoef[nCol] = 0.0;
    }
};
static_assert(sizeof(REGRESSPAR) == 888);

// One group's sample in a two-sample test (inside the processing library only).
struct SAMPLEPAR {
    float* pfValues = nullptr;
    double dbMean = 0.0;
    int32_t nCount = 0;
};

// One region's activation result. Written raw to the activation files.
struct ACTIVEPAR {
    float fValue = 0.0f;     // test statistic when significant, else 0
    float fMeanDiff = 0.0f;  // difference of the two means
};
static_assert(sizeof(ACTIVEPAR) == 8);

// One complex value of a spectrum (no constructor).
struct complex_double {
    double dbRe;
    double dbIm;
};
static_assert(sizeof(complex_double) == 16);

// One region's 512-point spectrum.
struct COMPLEX {
    complex_double* pstSpectrum = nullptr;
};

// One region's four encoding lists: 0 synchronous inputs, 1 asynchronous inputs,
// 2 synchronous outputs, 3 asynchronous outputs. Entries beyond nCount are not set.
struct DCMIOBAENCODEPAR {
    int32_t nCount[4] = {0, 0, 0, 0};
    int32_t nIndex[4][200];
    float fValue[4][200];
};
static_assert(sizeof(DCMIOBAENCODEPAR) == 6416);

// One region's time-domain regression weights. Written raw to the regression-coefficient files.
struct MLREGPAR {
    int32_t nCount[4] = {0, 0, 0, 0};
    float fInitial = 0.0f;
    float fConstant = 0.0f;
    float fCoef[4][200];
    int32_t nIndex[4][200];
};
static_assert(sizeof(MLREGPAR) == 6424);

// One region's 256 real spectrum values (inside the processing library only).
struct REALSPECPAR {
    float* pfSpectrum = nullptr;
};

// One region's simulated energies. The names are the record's; what each operation stores (the
// activation tests read condition A from dbRest and condition B from dbTask):
//   task activations' block energies: dbRest = task-block energy, dbTask = rest-block energy;
//   time- and frequency-domain simulations: dbRest = driven (task) energy, dbTask = undriven (rest)
//   energy, dbActivation 0; the resting state: dbRest = rest energy less the mean over the regions;
//   the per-subject simulations: dbRest and dbTask 0, dbActivation = the region's activation.
struct ENERGYPAR {
    double dbRest = 0.0;
    double dbTask = 0.0;
    double dbActivation = 0.0;
};
static_assert(sizeof(ENERGYPAR) == 24);

// The settings of a whole-brain region rendering, as the program fills them from its dialog: the
// flag (0 the entries above zero, 1 those below zero; for the network-of-all-regions modes the
// slice of the matrix stack), the region count n (the value table is n x n) and the render mode.
struct THREEDPAR {
    uint8_t flag = 0;
    int32_t n = 84;
    int32_t mode = 5;
};
static_assert(sizeof(THREEDPAR) == 12);

// One voxel's fibre track, made by the DTI library's fibre tracking: the track's points in order,
// each a voxel position (x, y, z) of the tracked volume. The tracking returns one per voxel of the
// volume, in voxel order; the points belong to the DTI library.
struct TRACKPAR {
    BACOORdPAR* pstPoints = nullptr;
    int32_t nPointCount = 0;
};

// One subject's coregistration transform: twelve values, all 0.0 until filled. The spreadsheet
// layer reads them from a workbook row (columns A..L, in that order) and the NIfTI layer applies
// them; those two fix their order and meaning.
struct TMATRIXPAR {
    float fValue[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
};
static_assert(sizeof(TMATRIXPAR) == 48);

// The regressors of one volume, made by the processing library's regressions and written out by
// the spreadsheet layer: the six motion parameters of the motion file in 0..5; the regressions
// write the volume's mean signals after them and use one further slot as scratch for the current
// voxel value. Zero-filled, so nothing unset is ever read or written out.
struct MOTIONPAR {
    double dbValue[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
};
static_assert(sizeof(MOTIONPAR) == 80);

// The settings handed to the spreadsheet layer with a network result. Callers set the node count
// (84, 116, 2109 or a region's voxel count) and the network mode (0 Brodmann areas, 1 AAL, 2 local
// Brodmann nodes); the per-area voxel measure sets nFirst to 1 and nFourth to the area number. The
// other fields keep their defaults and only the spreadsheet layer interprets them.
struct EXCELINPUTPAR {
    int32_t nFirst = 0;
    int32_t nNodes = 0;
    int32_t nNetworkMode = 0;
    int32_t nFourth = 1;
    int32_t nFifth = 1;
    int32_t nSixth = 61;
    int32_t nSeventh = 4;
    int32_t nEighth = 0;
};
static_assert(sizeof(EXCELINPUTPAR) == 32);

// One structure-function summary of three m x m matrices (functional values, fibre counts,
// distances), made by the DTI library, averaged by the structure-function commands and written out
// by the spreadsheet layer: nNum1 valid elements in pfArray1 and pfArray3, nNum2 in pfArray2 and
// pfArray4, and four scalars. What each holds is the DTI library's (ostrel/structure_function.h).
// A record the library returns points into the library's buffers.
struct RATIOPAR {
    int32_t nNum1 = 0;
    int32_t nNum2 = 0;
    float fValue1 = 0.0f;
    float fValue2 = 0.0f;
    float fValue3 = 0.0f;
    float fValue4 = 0.0f;
    float* pfArray1 = nullptr;
    float* pfArray2 = nullptr;
    float* pfArray3 = nullptr;
    float* pfArray4 = nullptr;
};
