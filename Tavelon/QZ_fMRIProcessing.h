#pragma once
// QZ_fMRIProcessing: the processing library's implementation object. It owns every buffer, table
// and image that any of its methods returns; callers use the returned pointers until the next call
// that produces the same member and never free them.
//
// HOW TO ADD A METHOD
//   1. Declare it here, in the section of its concern (frame, preprocessing, connectivity,
//      statistics, model). Add any result member it needs in the members section (OwnedBuffer:
//      Grow() for a buffer made once and reused, Renew() for one made per call).
//   2. Forward it in KVQ_fMRIProcessing.h (declaration) and in <concern>/<concern>_facade.cpp, or
//      the folder's other *_facade.cpp of its topic (body, from frame/facade_forward.h:
//      `return Forward(this, <refused value>, [&](QZ_fMRIProcessing& q) { ... });`, or
//      `ForwardVoid(this, [&](QZ_fMRIProcessing& q) { ... });` for a method without a result).
//   3. Implement it in a .cpp of the concern's folder (one concept per file): a new .cpp there joins
//      the build by itself. Its test goes into the SOURCES of a velmoran_add_test in
//      tests/<concern>/CMakeLists.txt; a new folder under tests/ with a CMakeLists.txt of its own
//      joins without editing Tavelon/CMakeLists.txt.
//   Per-voxel loops run through ParallelFor (common/parallel_for.h) with per-chunk scratch; a
//   message for the person goes through ShowMessage; int16 results go through
//   frame/saturating_cast.h.
// This header is edited by several people: add to it, do not reorder it.

#include "frame/job_gate.h"
#include "frame/owned_buffer.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "tavelon/tavelon_records.h"
#include "velmoran_common/message_sink.h"
#include "velmoran_common/nifti_image.h"
#include "velmoran_common/records.h"
#include "velmoran_common/voxel_values.h"

#include <array>
#include <atomic>
#include <ctime>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class KVQ_NIFTI_IO;
class CovariateFit;
namespace tavelon { struct RegionVoxelSeries; }

class QZ_fMRIProcessing {
public:
    QZ_fMRIProcessing();
    ~QZ_fMRIProcessing();
    QZ_fMRIProcessing(const QZ_fMRIProcessing&) = delete;
    QZ_fMRIProcessing& operator=(const QZ_fMRIProcessing&) = delete;

    // ---- frame: life cycle, messages, job gate -------------------------------------------------
    // Sets the number of time points of the series the next jobs work on. Returns 1.
    int fMRIProcessingInitialize(int nTime);
    // Releases the 4D image of the assembly. Returns 1, also when there was none.
    int Uninitialize();
    // Releases the AAL region table made for n regions (the element count stored with the table
    // decides how many voxel lists are released).
    void FreeAALInfo(int n);

    // One message for the person through the installed sink (stderr when none); a failure unless
    // said otherwise.
    void ShowMessage(const std::string& text, MessageSeverity severity = MessageSeverity::Warning);
    // The message of a call that stops because memory ran out, remembered until the next facade
    // call (RanOutOfMemory), so that a caller that can wait for memory tells it by its kind rather
    // than by its words.
    void ShowMemoryShortage(const std::string& text, MessageSeverity severity = MessageSeverity::Warning);
    bool RanOutOfMemory() const { return m_ranOutOfMemory.load(); }
    void ForgetMemoryShortage() { m_ranOutOfMemory = false; }
    // The graph library's failures reach the person through the same sink.
    void SetMessageSink(MessageSink* sink) {
        pMessageSink = sink;
        pDTIProcessing->SetMessageSink(sink);
    }
    MessageSink* MessageSinkInUse() const { return pMessageSink; }
    JobGate& Gate() { return m_gate; }

    // Fills stTTable with the critical values of Student's t distribution.
    void TTAbleInitialize();

    // Determinants by Gaussian elimination without row exchanges (a zero pivot is repaired by adding
    // the first lower row with a nonzero entry in its column). The fixed-stride members read a
    // stride x stride row-major array and return the determinant of its leading n x n block; they
    // work without allocation, as they run for every voxel. None modifies its input.
    static double Determinant10(int n, const double* matrix);
    static double Determinant7(int n, const double* matrix);
    static double Determinant5(int n, const double* matrix);
    static double Determinant4(int n, const double* matrix);
    static double Determinant3(int n, const double* matrix);
    static double DeterminantPacked(int n, const double* matrix);  // n x n packed, n <= 10
    static double Determinant(int n, const double* matrix);        // n x n packed, any n
    // Determinant divided by (scale + 1e-10)^n, pivot by pivot (keeps large systems in range).
    static double ScaledDeterminant(int n, const double* matrix, double scale);
    // Median magnitude of the elimination pivots (0 -> 0.001; n < 1 -> 1). Returns 1.
    static int MedianPivotMagnitude(int n, const double* matrix, double* scale);
    static double Determinant2(int n, const double* matrix);

    // ---- preprocessing ---------------------------------------------------------------------
    // 4D assembly: puts `volume` (int16 or float32; other types leave their slot zero) into time
    // slot t of a series of nt volumes held in p4DImage, whose header becomes the volume's, made 4D.
    // Returns p4DImage, or null for t outside 0..nt-1. Uninitialize releases the series.
    nifti_image* Obtain4DNiftiImageNew(nifti_image* volume, int t, int nt);
    // The same with nt = nTimePoints.
    nifti_image* Obtain4DNiftiImage(nifti_image* volume, int t);

    // FFT work arrays: FilterInitialize makes the six arrays that do not exist (results zeroed),
    // FilterUninitialize releases them. Both return 1.
    int FilterInitialize();
    int FilterUninitialize();
    // Unscaled DFT (ForwardFFT) and its inverse with 1/count (InverseFFT) of count = 2^log2Count
    // complex values (2 <= count <= 512) in re/im, into pFFTRe/pFFTIm (pIFFTRe/pIFFTIm), whose
    // addresses are stored through outRe/outIm. The input pair is left holding magnitude and phase.
    // Returns 1, or 0 for another size or before FilterInitialize.
    int ForwardFFT(double* re, double* im, int count, int log2Count, double** outRe, double** outIm);
    int InverseFFT(double* re, double* im, int count, int log2Count, double** outRe, double** outIm);
    // Band-passes an int16 or float32 4D series in place, keeping the bins of par's two inclusive
    // ranges of the centred 512-point spectrum (int16 results truncated toward zero, saturated).
    // Returns the image; another datatype is returned untouched. Returns null, with a message and
    // the series unchanged, when a range leaves bins 0..511 or the series is longer than 512.
    nifti_image* BandPassFilter(nifti_image* image, BANDPASSPAR* par);

    // Fits c0 + c1 t + c2 t^2 + c3 t^3 by least squares to every voxel's series of an int16 or float32 4D image
    // into pTrendPar (one record per voxel, x fastest). Stores pTrendBuf and pTrendPar through the
    // arguments (owned by the object). Returns 1, or 0 (with a message) for another datatype.
    int ObtainDetrendInfo(nifti_image* series, short** trendBuf, LINEARTRENDPAR** trendPar);
    // Volume t of the series with c1 t + c2 t^2 + c3 t^3 removed, rounded half away from zero to
    // int16 (Detrend) or as float32 (Detrendfloat), named with "D" after the last path separator.
    // The volume may be int16 or float32. Returns pDetrendImage, or null (with a message) for another type.
    nifti_image* Detrend(nifti_image* volume, int t, LINEARTRENDPAR* trend);
    nifti_image* Detrendfloat(nifti_image* volume, int t, LINEARTRENDPAR* trend);

    // Reads the 4 x 4 double variable "Affine" of a MAT file (path UTF-8) into matrix, row-major.
    // Returns 0; -1 with a message (and matrix untouched) when the file cannot be opened ("Opening
    // matfile failed") or holds no 4 x 4 "Affine" of doubles.
    int ReadMatFile(const std::string& matPath, double (*const matrix)[4]);

    // Mask-mean removal: from every voxel of every volume of a 4D int16 series, in place, the mean of
    // that volume over the voxels of three uint8 masks (a voxel in two masks counts twice), truncated
    // toward zero. Returns the series; null (with a message) for another datatype or missing masks.
    nifti_image* RegressOutCovariate(nifti_image* mask1, nifti_image* mask2, nifti_image* mask3, nifti_image* series);
    // Covariate regression in two passes over the volumes of one series: the fit for t = 0..nt-1
    // (t = 0 starts a new fit; the least squares are solved at t = nt-1, coefficients into
    // pRegressPar), then the removal for every t, then RegressUninitialize. Regressors of volume t
    // live in motion[t].dbValue: six motion parameters, then the volume's global, white-matter and
    // CSF means written by the calls. ObtainRegressCoef / RegressOutCov: all nine; the New pair: as
    // chosen by info. Inside: mask byte nonzero (and non-negative tissue values with float32 maps).
    // The removal returns pRegressImage (float32, "C" before the file name): y minus the fitted
    // covariates, the intercept kept; 0 outside. Fits return 0; removals return null with a message
    // for volumes they cannot read (RegressOutCov: int16 only; New: int16 or float32). A fit that
    // goes beyond the range of its precision in some voxel (a motion value of 1e308) hands out no
    // coefficients (*par null) and says so, naming the largest regressor; its removal then refuses.
    // The same holds for the grey-matter and principal-component regressions below.
    int ObtainRegressCoef(nifti_image* volume, nifti_image* mask, nifti_image* wmMap, nifti_image* csfMap, int t,
                          int nt, MOTIONPAR* motion, REGRESSPAR** par);
    nifti_image* RegressOutCov(nifti_image* volume, nifti_image* mask, nifti_image* wmMap, nifti_image* csfMap, int t,
                               MOTIONPAR* motion, REGRESSPAR* par);
    int ObtainRegressCoefNew(REGINFO* info, nifti_image* volume, nifti_image* mask, nifti_image* wmMap,
                             nifti_image* csfMap, int t, int nt, MOTIONPAR* motion, REGRESSPAR** par);
    nifti_image* RegressOutCovNew(REGINFO* info, nifti_image* volume, nifti_image* mask, nifti_image* wmMap,
                                  nifti_image* csfMap, int t, MOTIONPAR* motion, REGRESSPAR* par);
    // Grey-matter-weighted motion regression: g*y fitted on the six motion parameters; the removal
    // takes out the whole fit, intercept included.
    int ObtainGrayRegressCoef(nifti_image* volume, nifti_image* mask, nifti_image* gmMap, int t, int nt,
                              MOTIONPAR* motion, REGRESSPAR** par);
    nifti_image* RegressOutMotionPar(nifti_image* volume, nifti_image* mask, nifti_image* gmMap, int t,
                                     MOTIONPAR* motion, REGRESSPAR* par);
    // Ends a regression job: releases pRegressPar, pRegressImage and the fit. Returns 0.
    int RegressUninitialize();

    // Principal-component regression (two passes as above): per voxel the 5 x 5 correlation matrix
    // of two motion parameters, the mask mean and the two tissue-weighted values, its leading
    // components (dbCoef[0..m-1], m in dbMatrix[1][0]), then their removal. Inside: mask byte 1.
    // The removal solves each voxel's system of one row: one component gives 0; two or more (a
    // system whose determinant is 0) or none leave the voxel as read, and the count of those voxels
    // is told as a note (MessageSeverity::Information) at volume 0.
    int CorrelationMatrix(nifti_image* volume, nifti_image* mask, nifti_image* map1, nifti_image* map2, int t, int nt,
                          MOTIONPAR* motion, REGRESSPAR** par);
    nifti_image* PCARegressOutCov(nifti_image* volume, nifti_image* mask, nifti_image* map1, nifti_image* map2, int t,
                                  MOTIONPAR* motion, REGRESSPAR* par);
    // Eigenvalues (descending, into pEigenVal) and eigenvectors (columns of pEigenVec) of a symmetric
    // rows x cols matrix by Jacobi rotations; components = leading count whose share of sum |lambda|
    // first exceeds 0.95. Returns 1, or 0 for a matrix that is not square.
    int JacobiEigen(const double* matrix, int cols, int rows, int maxIterations, double tolerance,
                    double** eigenValues, double** eigenVectors, int* width, int* height, int* components);

    // Spatial normalisation with the "Affine" of a normalisation MAT file (template voxel to subject
    // voxel, 1-based; preprocessing/normalisation.cpp). NImNormalizedSegMat: an int16 subject volume
    // onto the template grid; NImNormToIndiv: a float32 template-space volume onto the reference's
    // grid. Each returns pNormImage ("w" before the file name), or null with a message for a source
    // of another datatype or an unreadable MAT file.
    nifti_image* NImNormalizedSegMat(nifti_image* source, nifti_image* templ, const std::string& matPath);
    nifti_image* NImNormToIndiv(nifti_image* source, nifti_image* reference, const std::string& matPath);
    // Inverse of an affine whose last row is taken as 0 0 0 1; all zero for a singular 3 x 3 block.
    static std::array<std::array<float, 4>, 4> InvertAffine4x4(float m00, float m01, float m02, float m03, float m10,
                                                               float m11, float m12, float m13, float m20, float m21,
                                                               float m22, float m23, float m30, float m31, float m32,
                                                               float m33);
    // MNI point of a Talairach point (inverse of the piecewise-linear approximation). Returns 0.
    static int TalairachToMni(const float in[3], float out[3]);

    // Sets the voxels of the image's first volume whose mask byte is not 1 to 0, in place. Returns the
    // image; null (with a message) unless the image is int16/float32 and the mask uint8 covering it.
    nifti_image* MaskNIm(nifti_image* image, nifti_image* mask);
    // Converts a float32 image in place to int16 with scl_slope = max|v| / 32767. Returns the image;
    // null (with a message, image untouched) for another datatype.
    nifti_image* FLOAT32TOINT16(nifti_image* image);
    // Per volume t of nt: brain-mask mean (pSeriesB), and at the voxel (48, 41, 45) map1 * value
    // (pSeriesC), the value (pSeriesD) and the value as int16 (pSeriesVoxel). Returns 0.
    int OutputTimeSeries(nifti_image* volume, nifti_image* mask, nifti_image* map1, nifti_image* map2, int t, int nt,
                         short** voxelSeries, float** meanSeries, float** weightedSeries, float** valueSeries);
    int OutputfloatTimeSeries(nifti_image* volume, nifti_image* mask, nifti_image* map1, nifti_image* map2, int t,
                              int nt, short** voxelSeries, float** meanSeries, float** weightedSeries,
                              float** valueSeries);
    // Per volume t of nt: the value at (48, 41, 5) (pSeriesA), the mask mean (pSeriesB) and the map1-
    // and map2-weighted means (pSeriesC, pSeriesD). Returns 0.
    int OutputAverageTimeSeries(nifti_image* volume, nifti_image* mask, nifti_image* map1, nifti_image* map2, int t,
                                int nt, float** voxelSeries, float** meanSeries, float** map1Series,
                                float** map2Series);
    // The series of voxel (x, y, z) (pSeriesA) and of the mask mean (pSeriesB): mode 4 from a 4D
    // series, mode 3 entry `index` from one volume. Returns 0.
    int OutputSeries(nifti_image* image, nifti_image* mask, unsigned char mode, float x, float y, float z, int index,
                     int length, void** voxelSeries, void** meanSeries);

    // ---- connectivity ----------------------------------------------------------------------
    // Region voxel tables from the first volume of a label image, read by its datatype (labels
    // outside a table's range are skipped). Each slot lists its voxels in storage order (x fastest).
    // ObtainBAInfo: 85 elements, element L = label L (element 0 without a list), nRegionSlots 85.
    // ObtainBAInfoNew: 84 elements, element L - 1 = label L, nRegionSlots 84.
    // ObtainMaskInfo: n elements, element L - 1 = label L, element 0's nRegions = n, nRegionSlots n;
    //   null for n < 1. All three replace pBAMask.
    // ObtainAALInfo: n + 1 elements into pAALMask, element L = label L; nRegionSlots unchanged.
    // ObtainLocalBAInfo: element 0 of pBAMask gets the voxels of `label` (a one-element table is
    //   made when there is none; other elements stay as they are).
    // An unreadable image gives the table with empty lists.
    BAMASKPAR* ObtainBAInfo(nifti_image* labels);
    BAMASKPAR* ObtainBAInfoNew(nifti_image* labels);
    BAMASKPAR* ObtainMaskInfo(nifti_image* labels, int n);
    BAMASKPAR* ObtainAALInfo(nifti_image* labels, int n);
    BAMASKPAR* ObtainLocalBAInfo(nifti_image* labels, int label);
    // Sets nRegionSlots to n + 1 and keeps in nMinPixels the smallest voxel count of `label` seen;
    // returns nMinPixels (unchanged for an unreadable image).
    int obtainLocalBAMinPixels(nifti_image* labels, int n, int label);
    // *counts = pBAVolume (n floats): per label L in 1..n the voxels whose probability value is
    // above a third of the map's full scale, 85 of 255 or 1/3 of 1 (connectivity/tissue_map_scale.h).
    // Returns 1, or 0 with zero counts when an image cannot be read, the grids differ or the map's
    // values lie on neither scale.
    int ObtainVolofBA(nifti_image* labels, nifti_image* probabilities, int n, float** counts);

    // Region-pair connectivity matrices of one series into pPbConn (n x n records, record i * n + j
    // from region i to region j), nTimePoints volumes read. Each returns 1 when computed and 0 when
    // the series or table was refused (datatype other than 16-bit or float, fewer volumes than
    // nTimePoints, fewer than 3 time points, voxels outside the grid, a bad region count, one of the
    // object's own tables ending before the last region read); a refused call still hands back the
    // matrix with its default records.
    // Causal: the table of ObtainMaskInfo (regions in slots 0 .. n - 1, n from element 0).
    int ObtainSynchCausalConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n);
    int ObtainAsynCausalConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n);
    // The others: label-indexed tables (slot k holds region k), n = 84 or the argument.
    int ObtainProbabilityConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n);
    int ObtainCorrelationPbConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n);
    int AALCorrelationPbConn(nifti_image* image, BAMASKPAR* table, int n, PBCONNPR** result);
    int ObtainSynchChangeCPbConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n);
    int ObtainAsynChangeCPbConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n);
    int ObtainSynchEntropyConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n);
    int ObtainAsynEntropyConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n);
    int AALSynchEntropyConn(nifti_image* image, BAMASKPAR* table, int n, PBCONNPR** result);
    int AALAsynEntropyConn(nifti_image* image, BAMASKPAR* table, int n, PBCONNPR** result);
    // Region power values (Fisher z of each region's power share) into the synchronous weights of
    // row 0 of pPbConn; uses the FFT arrays (made here when FilterInitialize has not run).
    int ObtainBAPowerSpecturm(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n);
    int AALPowerSpecturm(nifti_image* image, BAMASKPAR* table, int n, PBCONNPR** result);

    // Voxel-pair Fisher-z scores of region pairs into pZScores (n x n, the pair i < j of slots
    // 1 .. n at (i-1) n + (j-1); n = nRegionSlots - 1 unless stated). The series is read by its
    // datatype; a series that cannot be read, holds too few volumes, or a table with a voxel off
    // the grid leaves the matrix zero. All return 1.
    // Sums of z over voxel pairs with a positive (P) or negative (N) numerator: the Output members
    // subsample regions of 400 or more voxels and divide by 20000.0000001, the Obtain members take
    // every voxel and divide by 2000 (P) or 2000.0000001 (N).
    int OutputPZScores(nifti_image* image, BAMASKPAR* table, float** out, int& n);
    int OutputNZScores(nifti_image* image, BAMASKPAR* table, float** out, int& n);
    int ObtainPZScores(nifti_image* image, BAMASKPAR* table, float** out, int& n);
    int ObtainNZScores(nifti_image* image, BAMASKPAR* table, float** out, int& n);
    // Mean z (z capped at +-1) over all voxel pairs.
    int OutputZScores(nifti_image* image, BAMASKPAR* table, float** out, int& n);
    int ObtainZScores(nifti_image* image, BAMASKPAR* table, float** out, int& n);
    // One-sample t value of the voxel-pair z values (z capped at +-33). New: regions 1 .. n of the
    // argument, the image's nt time points, only pairs with abs(r) >= 0.2.
    int OutputTValue(nifti_image* image, BAMASKPAR* table, float** out, int& n);
    int OutputTValueNew(nifti_image* image, BAMASKPAR* table, int n, float** out, int& size);
    // z of the correlation of the region mean series, regions 1 .. 84 (84 x 84).
    int ObtainPandNZScores(nifti_image* image, BAMASKPAR* table, float** out, int& n);
    // m x m z matrix of the voxel pairs of one slot (upper triangle; sign 0 both, 1 positive,
    // 2 negative; cap +-37). Sets nTimePoints to 230 for this and every later call.
    int ObtainLocalBAZScores(nifti_image* image, BAMASKPAR* table, int slot, int sign, float** out, int& m);

    // Adjacency thresholding into pAdjMatrix (n x n, 10000 = no edge, 0 on the diagonal). Null
    // only for a null MATRIXINFO; an unknown method or sign gives the all-zero matrix.
    float* OutputfMRIAdjMatrix(float* weights, MATRIXINFO* info);
    float* OutputfMRIandDTIAdjMatrix(float* weights, int* fibreCounts, MATRIXINFO* info);
    // The positive voxel-pair sums of ObtainPZScores kept by a sparsity of n(n-1)/4 pairs; kept
    // pairs hold the sum itself. Returns 1.
    int ObtainfMRIAdjMatrix(nifti_image* image, BAMASKPAR* table, float sparsity, float** out);

    // Robustness curves under node removal (centrality order, or random when fSparsity is 10.0)
    // into row 0 of pAdjMatrix: the fraction of nodes keeping a supported connection, or of the
    // supported connections left. Any n; nSign other than 1 and 2 or nMethod other than 0 and 2
    // give a zero curve.
    float* RobustnessfNetwork(float* weights, int* fibreCounts, MATRIXINFO* info);
    float* RobustnessEdge(float* weights, int* fibreCounts, MATRIXINFO* info);

    // ---- statistics ------------------------------------------------------------------------
    // Statistical building blocks (statistics/*.h say more). Stateless, except that
    // PermutationTest reseeds the calling thread's Windows generator with 1000 and draws from it.
    static void QuickSort(float* values, int lo, int hi);
    static int QuickSortPartition(float* values, int lo, int hi);
    static double TTestPValue(double t, double df);  // two-sided; 0.5 at |t| < 1e-9; 1 for df <= 0
    static double IncompleteBeta(double x, double a, double b);
    static double IncompleteBetaCF(double a, double b, double x);
    static double LogGamma(double x);
    static double FTestPValue(float F, int df1, int df2);  // upper tail; 1 for a df below 1
    static float MeanOfArray(float* values, int count);
    static float PermutationTest(SAMPLEPAR* group1, SAMPLEPAR* group2);  // 1 for an empty group
    static float FDRThreshold(float* t, int n, float q);
    static double InverseIncompleteBeta(double p, double a, double b);
    static double BetaIntegral(double a, double b);

    // Tests of connection matrices (PBCONNPR stacks, subject s at record s * n * n; type 0 both,
    // 1 synchronous, 2 asynchronous). Connection stage: each subject's weights whose p passes the
    // corrected threshold over its present p values (nCorrectMethod, fAlpha). Group stage: per
    // group, a one-sample t per cell across the group's subjects, kept where its p passes the
    // corrected threshold over the group's tests (nGrpCorrectMethod, fGrpAlpha). Output: row =
    // source region; Input: row = target region.
    // Degree matrices: pConnMatrix, the stage of all subjects of the four groups.
    float* OutputDegreeMatrix(PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    float* InputDegreeMatrix(PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    // pTestBuf: four n x n slots of kept t values, slot g for group g.
    float* OutputCPbOneSTtest(PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    float* InputCPbOneSTtest(PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    // The same keeping only row region - 1 (1-based region) in each slot.
    float* OutputBACPbOneSTtest(int region, PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    float* InputBACPbOneSTtest(int region, PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    // Output tests with the second group in slot 0, slot 1 zero, groups three and four in 2 and 3.
    float* TwoGrpCPbOneSTtest(PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    // One matrix into pConnMatrix: positive weights (type 0: the asynchronous one where both are
    // positive), corrected weights, or edge lengths of the corrected connections (100 for a
    // synchronous one, the centroid distance for an asynchronous one, 100000 for none).
    float* OutputPbPConnMatrix(PBCONNPR* matrix, int n, int type);
    float* InputPbPConnMatrix(PBCONNPR* matrix, int n, int type);
    float* OutputCPbPConnMatrix(PBCONNPR* matrix, int n, int type, CORRECTPAR* settings);
    float* InputCPbPConnMatrix(PBCONNPR* matrix, int n, int type, CORRECTPAR* settings);
    float* DirectCPbPConnMatrix(PBCONNPR* matrix, int n, int type, CORRECTPAR* settings);
    // Per subject of groups one, two and four (each read from its own place in the stack): the
    // count of kept positive weights per row (pOutDegree / pInDegree, int16), their sum
    // (pOutCPbConn / pInCPbConn), or the kept weights of row `region` (0-based) at the 1-based
    // columns of the backslash-closed list (numbers outside 1..n and beyond 84 skipped).
    short* OutputCPbPNodaldegree(PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    short* InputCPbPNodaldegree(PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    float* OutputCPbPConn(PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    float* InputCPbPConn(PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    float* OutputCPbPBAConn(PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int region, std::u16string list);
    float* InputCPbPBAConn(PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int region, std::u16string list);
    // Condition tables (stride n + 2 written to `stride`): the one-sample test of the chosen group
    // (nGrpChoice) on its present weights as one (n + 2)-stride slot in pECTable; the same with one
    // common standard error for all cells into pTestBuf (n x n); the four slots of
    // OutputCPbOneSTtest as (n + 2)-stride slots in pECTable (New: tested against 0.1 ln(11/9)).
    float* NodalDegOneSTtest(PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int& stride);
    float* GrpOneSTtest(PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int& stride);
    float* IODegCPbOneSTtest(PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int& stride);
    float* IODegOneSTtestNew(PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int& stride);
    // Activation-restricted tables (stride n + 2 written to `stride`) in pECTable: for each region
    // with a nonzero activation value, its synchronous weights towards activated regions (nonzero
    // weights only), its activation in column n and its number in column n + 1. ActivECOut scales
    // activations into (1, 7] / [-7, -1) and weights into [-5, 5] by their largest magnitudes;
    // RealActivECOut keeps both unscaled; ShortestPathActivECOut divides both by their largest
    // magnitudes (weights over the activated rows). negate 1 negates column n.
    float* ActivECOut(ACTIVEPAR* activation, PBCONNPR* matrix, int n, int negate, int& stride);
    float* RealActivECOut(ACTIVEPAR* activation, PBCONNPR* matrix, int n, int negate, int& stride);
    float* ShortestPathActivECOut(ACTIVEPAR* activation, PBCONNPR* matrix, int n, int& stride);
    // Reduce an (n + 2)-stride table in place to the n x n matrix holding only row region - 1 of the
    // table (Output: the region's out-connections) or of its transpose (Input: its in-connections).
    // Return 0; a region outside 1 .. n or a stride below n leaves the table unchanged.
    int InputNodalDeg(float* table, int stride, int n, int region);
    int OutputNodalDeg(float* table, int stride, int n, int region);
    // pSignedAdj (n x n): the synchronous weight where the synchronous matrix has a p value, else
    // minus the asynchronous matrix's weight where it has one, else 0.
    float* ObtainAdjMatrix(PBCONNPR* synchronous, PBCONNPR* asynchronous, int n);
    // pECTable (n x n, n = nRegionCount): the adjacency among regions with a positive activation,
    // 100000 (no edge) elsewhere, 0 on the other diagonal cells.
    float* ActivEfCAdjMatrixOut(ACTIVEPAR* activation, float* adjacency, CORRECTPAR* settings);
    // In place: absolute values, negatives. Return 1.
    int FabsAdjMatrix(float* matrix, int n);
    int InvAdjMatrix(float* matrix, int n);

    // Three-group analysis of variance (groups one, two and four, each from its own place in the
    // stack) with post hoc pairs (1, 3), (2, 3), (1, 2) into three slots of pTestBuf (t where the
    // pair's p passes the corrected threshold over the cells tested); the connection stage of the
    // three groups' subjects is left in pConnMatrix. BA variants keep row region - 1 only. The power
    // variant tests one value per region (the synchronous weight of record s * n + r).
    float* OutputCPbPConnANOVA(PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    float* InputCPbPConnANOVA(PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    float* OutputBACPbPConnANOVA(int region, PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    float* InputBACPbPConnANOVA(int region, PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    float* OutputPowerSpectrumANOVA(PBCONNPR* stack, int n, CORRECTPAR* settings);

    // Energy tests (element s * n + r; tested groups one, two and four from their own places).
    // One-sample: pEnergyTest[g * n + r] per tested group (FEnergyOneSTtest), pEnergyTest[r] over all
    // tested subjects' rest energies (Rest_ActivityOneSTest), pActivePar values over the activation
    // values (GrpActiveOneSTtest, which leaves pConnMatrix and pEnergyTest as they were). Two-sample
    // (direction 1: A - B, 2: B - A): rest against task of group one into pEnergyTest
    // (FEnergyTwoSTtest) or pActivePar (ActiveTwoSTtest), rest-minus-task of groups one and two into
    // pActivePar (TwoGroupFEyTtest, the caller's stack untouched).
    float* FEnergyOneSTtest(double* stack, int n, int unused, CORRECTPAR* settings);
    float* Rest_ActivityOneSTest(ENERGYPAR* stack, int n, CORRECTPAR* settings);
    ACTIVEPAR* GrpActiveOneSTtest(ENERGYPAR* stack, int n, int unused, CORRECTPAR* settings);
    float* FEnergyTwoSTtest(ENERGYPAR* stack, int n, int direction, CORRECTPAR* settings);
    ACTIVEPAR* ActiveTwoSTtest(ENERGYPAR* stack, int n, int direction, CORRECTPAR* settings);
    ACTIVEPAR* TwoGroupFEyTtest(ENERGYPAR* stack, int n, int direction, CORRECTPAR* settings);

    // Effective-connectivity tables after tests, in pECTable: n-stride blocks of energy t values
    // (Input/OutputEffectConn) or tested connections (OutputTwoSTestEffectConn), (n + 2)-stride
    // blocks with activation columns (the other three, n = nRegionCount, type = nConnType).
    float* InputEffectConn(double* energy, PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    float* OutputEffectConn(double* energy, PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    float* OutputTwoSTestEffectConn(ENERGYPAR* energy, PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    float* TwoSTestActivEfConnOut(ENERGYPAR* energy, PBCONNPR* stack, CORRECTPAR* settings, int& stride);
    float* SubjectTSTestActivEfCOut(ENERGYPAR* energy, PBCONNPR* stack, CORRECTPAR* settings, int& stride);
    float* GrouptTSTestActivEfCOut(ENERGYPAR* energy, PBCONNPR* stack, CORRECTPAR* settings, int& stride);

    // Task activation tests of block energies (A = first double of blocks 0 .. mA - 1, B = second
    // double of blocks 0 .. mB - 1) into pActivePar (4n records; Basic: n): the mean difference of
    // every region and the chosen two-sample t where it passes the corrected threshold over the
    // regions tested (Subject: every region's chosen t). mA, mB = nGrpSize[0], nGrpSize[1]
    // (SingleSub and Subject: both nGrpSize[0]); Basic always takes A - B.
    ACTIVEPAR* TaskActiveTwoSTtest(ENERGYPAR* table, int n, int direction, CORRECTPAR* settings);
    ACTIVEPAR* SingleSubActiveTwoSTtest(ENERGYPAR* table, int n, int direction, CORRECTPAR* settings);
    ACTIVEPAR* SubjectTaskActiveTtest(ENERGYPAR* table, int n, int direction, CORRECTPAR* settings);
    ACTIVEPAR* BasicTaskActiveTwoSTtest(ENERGYPAR* table, int n, CORRECTPAR* settings);


    // ---- model -----------------------------------------------------------------------------
    // The network model (model/*.cpp). Each region has four lists of other regions (0 synchronous
    // inputs, 1 asynchronous inputs, 2 synchronous outputs, 3 asynchronous outputs), at most 200
    // entries each, so region counts are 1 .. 200; a call outside that range, or with a missing
    // argument, shows a message and returns null (0 for the int results).
    //
    // Encoding builders, all into pEncodePar (which they grow to the records they fill):
    // SingleIOBAEncodePar: S * n records (S = the four group sizes' sum), record s * n + i from
    //   row i of subject s's degree matrices (InputDegreeMatrix of the synchronous, then the
    //   asynchronous stack into lists 0 and 1, OutputDegreeMatrix likewise into lists 2 and 3),
    //   sorted by value (descending exchange sort, ties in its exchange order) and cut to the
    //   values above 0.1 (lists 0, 2) or 0.05 (lists 1, 3), the float compared in double.
    // ObtainDCMIOBAEncodePar: n records, list k of region i = the positive entries of row i of
    //   matrix k, in column order (indexes only).
    // CorElimatedDCMIOBACodePar: as ObtainDCMIOBAEncodePar, but the inputs thinned: the strongest
    //   candidate (matrices 0 and 1 together, up to 2n candidates) is kept and every candidate it
    //   drives is dropped, until none is left.
    // NewDCMIOBAEncodePar: 4 * n records, record g * n + i from the group one-sample tests of group g.
    DCMIOBAENCODEPAR* SingleIOBAEncodePar(int n, PBCONNPR* synchronous, PBCONNPR* asynchronous, int type,
                                          CORRECTPAR* settings);
    DCMIOBAENCODEPAR* ObtainDCMIOBAEncodePar(int n, float* synInputs, float* asynInputs, float* synOutputs,
                                             float* asynOutputs);
    DCMIOBAENCODEPAR* CorElimatedDCMIOBACodePar(int n, float* synInputs, float* asynInputs, float* synOutputs,
                                                float* asynOutputs);
    DCMIOBAENCODEPAR* NewDCMIOBAEncodePar(int n, PBCONNPR* synchronous, PBCONNPR* asynchronous, int type,
                                          CORRECTPAR* settings);
    // pSortedEncodePar (grown to n records): the records with every list sorted by value, descending.
    // The input records are not changed. FreeSortedEncodeLists releases it.
    DCMIOBAENCODEPAR* SortEncodeLists(DCMIOBAENCODEPAR* records, int n);
    void FreeSortedEncodeLists();

    // Time-domain regression of every region's mean series one volume ahead on its list-0 and
    // list-1 regions (m_r(t + 1) = b0 + sum c_k m_k(t) - sum d_k m_a(t), least squares over
    // t = 0 .. nt - 2) into pMLRegPar (n records). The float32 4D image is REWRITTEN IN PLACE by
    // the data preparation (the caller's image holds the prepared values afterwards, and a second
    // call prepares them again). The preparation keeps its published oddities: the minimum is a
    // running truncated minimum started at 10000 whose absolute value is ADDED (a positive minimum
    // shifts the values up), the maximum a running truncated maximum started at 0, and when every
    // shifted value is below 1 the values are divided by 1e-8. The least squares are solved by LU
    // with partial pivoting; a system whose determinant by elimination without row exchanges is 0
    // gives zero coefficients, as Cramer's rule defines it.
    // ObtainMLREGParNew: the levels; ObtainMLREGParDiff: the region's increments as the dependent
    // series. Both renew pMLRegPar and copy the four lists into it.
    // MLREGPar: increments, the data only shifted; ObtainMLREGPar: the minimum subtracted, and
    // its right-hand side mixed as published (levels in the constant's and the list-0 rows, the
    // increments in the list-1 rows, so its normal equations belong to no single least-squares
    // problem). Both keep pMLRegPar (grown to n) and do not write the lists.
    // An image that is not float32 (or whose region voxels lie off its grid) gives null and a
    // message, not zero coefficients.
    MLREGPAR* ObtainMLREGParNew(int n, BAMASKPAR* tables, nifti_image* image, DCMIOBAENCODEPAR* lists);
    MLREGPAR* ObtainMLREGParDiff(int n, BAMASKPAR* tables, nifti_image* image, DCMIOBAENCODEPAR* lists);
    MLREGPAR* ObtainMLREGPar(int n, BAMASKPAR* tables, nifti_image* image, DCMIOBAENCODEPAR* lists);
    MLREGPAR* MLREGPar(int n, BAMASKPAR* tables, nifti_image* image, DCMIOBAENCODEPAR* lists);
    // Pruned regression: ObtainMLREGParNew (MethodOne, up to 20 passes) or ObtainMLREGParDiff
    // (MethodTwo, up to 50) repeated on a working copy of the lists, a list with a negative
    // coefficient keeping only its positive ones (value := coefficient) for the next pass; then
    // DeriveOutputLists. The caller's lists are only read; the image is rewritten as above.
    MLREGPAR* MLREGParMethodOne(int n, BAMASKPAR* tables, nifti_image* image, DCMIOBAENCODEPAR* lists);
    MLREGPAR* MLREGParMethodTwo(int n, BAMASKPAR* tables, nifti_image* image, DCMIOBAENCODEPAR* lists);
    // Lists 2 and 3 of the n records become the regions whose list 0 (1) names them, in increasing
    // region order, once per naming.
    void DeriveOutputLists(int n, MLREGPAR* records);
    // Reduce `blocks` n x n connection matrices in place to the connections named in the output
    // lists of records[b * n + i]. New: a named connection keeps its synchronous weight and p value,
    // every other field of every record takes its default. The other: only the synchronous p values
    // of connections not named in list 2 (selector 1) or list 3 (any other) become 100000.
    // Return 1; 0 with a message, the matrices unchanged, when a record's list is out of range.
    int MLRParToPbConnMatrixNew(int n, int blocks, PBCONNPR* matrices, MLREGPAR* records);
    int MLRParToPbConnMatrix(int n, int blocks, PBCONNPR* matrices, MLREGPAR* records, int selector);

    // Task activation and time-domain simulations (model/activity_walk.h: the node rule, the step
    // walk and its kept stop rule; model/task_blocks.h: a block-design paradigm on one subject).
    // Up to 512 regions. Every call first checks its inputs: a region count outside 1 .. 512, a list
    // count above 200, a region index outside 0 .. n - 1 (lists, chosen and task regions), block
    // kinds or a driven mode's stimulus shorter than the paradigm needs, a group number outside
    // 1 .. 4 or an empty group, a listed-group count other than 2, fewer than one simulated subject,
    // or a partner region outside the model shows a message and returns null with no buffer touched.
    // The raw stimulus arrays of the simulations are read for as many values as the steps need (the
    // caller's length is not known here).
    //
    // ENERGYPAR fields as these operations fill them (the names come from the energy tests, which
    // read condition A from dbRest and condition B from dbTask):
    //   task activations' block energies: dbRest = task-block energy, dbTask = rest-block energy;
    //   the time-domain simulations (pEnergyPar): dbRest = task (driven) energy, dbTask = rest
    //   (undriven) energy, dbActivation 0; Resting_stateActivity: dbRest = rest energy minus the
    //   mean over the regions, dbTask 0; SubjectTask_Activity / SingleSubTask_Activity: dbRest and
    //   dbTask 0, dbActivation = the region's activation value.
    //
    // Task activation of one subject, one group, two groups: the paradigm played on every subject
    // (node values reset per subject, run on from block to block), each block's sum condensed into
    // its energy E(a); the task-block energies tested against the rest-block energies by
    // TaskActiveTwoSTtest (direction 1), whose pActivePar is returned. CORRECTPAR's first two group
    // sizes are OVERWRITTEN with the numbers of task and rest blocks (a caller reusing the record
    // sets them again). The subject operations replace pEnergyPar with n zeroed records; the group
    // operations leave it alone. Groups: the subject count is the group size of the group number
    // (nGrpChoice), read as a 16-bit value; the records hold the group's subjects from record 0,
    // n a subject; each subject adds E / (subjects + 1e-7) into the group's block energies. Two
    // groups: nGrpList[0] = A and nGrpList[1] = B (nGrpCount must be 2), records of A's subjects then
    // B's; divisors nA + 1e-6 (task) and nA + 1e-8 (rest) for A, nB + 1e-8 and nB + 1e-9 for B; the
    // differences A - B are tested; nGrpChoice is left holding B. Subjects run on all cores and are
    // added in subject order, so the results equal a one-thread run.
    ACTIVEPAR* SubSingleTask_Activity(MASKPAR* regions, TASKPARSSINGLEMODE* paradigm, MLREGPAR* model,
                                      CORRECTPAR* settings);
    ACTIVEPAR* SubMultiTask_Activity(MULTITASKBRPAR* regions, TASKPARSMULTIPLEMODES* paradigm, MLREGPAR* model,
                                     CORRECTPAR* settings);
    ACTIVEPAR* SingleGrpTask_Activity(MASKPAR* regions, TASKPARSSINGLEMODE* paradigm, MLREGPAR* model,
                                      CORRECTPAR* settings);
    ACTIVEPAR* GrpMultiTask_Activity(MULTITASKBRPAR* regions, TASKPARSMULTIPLEMODES* paradigm, MLREGPAR* model,
                                     CORRECTPAR* settings);
    ACTIVEPAR* TwoGrpTask_Activity(MASKPAR* regions, TASKPARSSINGLEMODE* paradigm, MLREGPAR* model,
                                   CORRECTPAR* settings);
    ACTIVEPAR* TwoGrpMultiTask_Activity(MULTITASKBRPAR* regions, TASKPARSMULTIPLEMODES* paradigm, MLREGPAR* model,
                                        CORRECTPAR* settings);
    // The node rule on record `region` (UpdateGrpTaskNodeActivity: record base + region) into
    // values[region]. The encoding argument is not read. Return 1 (0 for a missing array).
    int UpdateTaskNodeActivity(float* values, MLREGPAR* model, int region);
    int UpdateGrpTaskNodeActivity(float* values, MLREGPAR* model, int region, int base);
    int UpdateNodeActivity(DCMIOBAENCODEPAR* encoding, float* values, MLREGPAR* model, int region);

    // Time-domain simulations into pEnergyPar (n records, renewed by every call): a rest phase of
    // `steps` undriven steps, then (all but Resting_stateActivity) a task phase from the initial
    // values again with the seeds driven by stimulus[t] times their factor; each phase's sum of
    // w(value) / (steps + 1e-6) condensed into E (or L for the auditory pair). Seeds and factors:
    // Resting_stateActivity nStimRegion1, nStimRegion2 (no task phase; result E(rest) minus its mean
    // over the regions); Task_stateActivity the driven region, 1; BTask_stateActivity nStimRegion1,
    // nStimRegion2, both 1 with nFullStim, else 0.3435 with nReducedStim, else 1;
    // LAuTask_stateActivity A = nStimRegion1 and A + 1, 1 and 0.1; RAuTask_stateActivity A and A - 1,
    // 1 and 0.3 (both with w the signed square and the signed logarithm L). The base count of the
    // walk adds the first seed when it has no input list. The encoding argument is not read.
    ENERGYPAR* Resting_stateActivity(DCMIOBAENCODEPAR* encoding, int n, int steps, float* stimulus, MLREGPAR* model,
                                     ACTIVFENERGYPAR* settings);
    ENERGYPAR* Task_stateActivity(DCMIOBAENCODEPAR* encoding, int n, int steps, float* stimulus, MLREGPAR* model,
                                  int drivenRegion);
    ENERGYPAR* BTask_stateActivity(DCMIOBAENCODEPAR* encoding, int n, int steps, float* stimulus, MLREGPAR* model,
                                   ACTIVFENERGYPAR* settings);
    ENERGYPAR* LAuTask_stateActivity(DCMIOBAENCODEPAR* encoding, int n, int steps, float* stimulus, MLREGPAR* model,
                                     ACTIVFENERGYPAR* settings);
    ENERGYPAR* RAuTask_stateActivity(DCMIOBAENCODEPAR* encoding, int n, int steps, float* stimulus, MLREGPAR* model,
                                     ACTIVFENERGYPAR* settings);
    // Multi-region simulations over BAPAR's task regions (driven in list order, each step). MultiTask:
    // a rest and a task phase from the initial values, task regions driven by stimulus[t] (times
    // 0.3435 for regions 60 to 63 when only nReducedStim is set); pEnergyPar as Task_stateActivity.
    // SubjectTask / SingleSubTask: nSubjects subjects, the activity carried on from subject to subject,
    // subject K's task phase driven by f_K * stimulus[t] (stored as a float), f_K = WinRand() after
    // WinSrand(84 K), / 32767.000000001 + 0.7; the caller's stimulus is only read. The subjects' task
    // energies against their rest energies by SubjectTaskActiveTtest / SingleSubActiveTwoSTtest
    // (CORRECTPAR's first group size OVERWRITTEN with nSubjects); activation values in pEnergyPar's
    // dbActivation.
    ENERGYPAR* MultiTask_Activity(DCMIOBAENCODEPAR* encoding, BAPAR* regions, float* stimulus, MLREGPAR* model,
                                  ACTIVFENERGYPAR* settings);
    ENERGYPAR* SubjectTask_Activity(DCMIOBAENCODEPAR* encoding, BAPAR* regions, float* stimulus, MLREGPAR* model,
                                    CORRECTPAR* settings);
    ENERGYPAR* SingleSubTask_Activity(DCMIOBAENCODEPAR* encoding, BAPAR* regions, float* stimulus, MLREGPAR* model,
                                      CORRECTPAR* settings);

    // Region spectra (model/region_spectra.cpp): region r's mean series (sum in double over
    // (voxel count + 1e-7)) of T time points, extended to 512 points with its last value, transformed
    // by the unscaled forward DFT into pBASpectra[r] (512 bins). BAValFreqDomain takes the 84 Brodmann
    // regions. T outside 1 .. 512 or above the image's volumes, or a voxel off the grid, shows a
    // message and returns null. A voxel type other than float32 or int16 leaves the spectra as they
    // were. The FFT arrays are released at the end, also ones a caller had made.
    COMPLEX* BAValFreqDomain(nifti_image* image, BAMASKPAR* masks, int T);
    COMPLEX* AALValFreqDomain(nifti_image* image, BAMASKPAR* masks, int T, int R);
    // Grows pBASpectra to at least R spectra, keeping those it holds.
    void EnsureSpectrumTable(int R);

    // Fusion image (model/fusion_image.cpp): pFusionImage, an RGB image on the anatomical image's grid
    // named "RGB" + its names; a labelled voxel of label r shows values[r * stride - 2] (red to yellow
    // above 0, blue to cyan below), others the grey level, black where the grey level is 0. Images
    // of another grid or not one byte per voxel, or a stride below 2, show a message and return null.
    nifti_image* NImFusion(float* values, int stride, nifti_image* anatomy, nifti_image* labels);
    // Frequency-domain node equations in pDCMRegPar (n records, grown zero-filled when n exceeds
    // them). ObtainDCMFDomainREGPar (model/spectral_node_equations.cpp) regresses each region's real
    // spectrum parts (over 1e8) times (cos(2 pi k / 512) - 1) on its inputs' real parts, bins 0 .. 255,
    // with the intercept's own normal entry 2.56e-6 as the model always had it; no input spectrum.
    // NewDCMFDomainREGPar copies the encoding values and sets the input spectrum that makes
    // Y + sum a X - sum c Z + R = e^(i w) Y. Both rebuild the 84 Brodmann spectra first: n above 84
    // or a list index outside 0 .. n - 1 shows a message and returns null.
    DCMREGPAR* ObtainDCMFDomainREGPar(int n, BAMASKPAR* masks, nifti_image* image, DCMIOBAENCODEPAR* lists);
    DCMREGPAR* NewDCMFDomainREGPar(int n, BAMASKPAR* masks, nifti_image* image, DCMIOBAENCODEPAR* lists);
    // ObtainDCMREGPar (model/series_node_equations.cpp): the least-squares fit of each region's step
    // change on a constant, its list-0 regions and minus its list-1 regions (float32 series only),
    // and the input spectrum of the unexplained change (512 points, zero-padded). Coefficients are
    // cleared first; 2 .. 513 volumes; n within 1 .. 200, list indexes within 0 .. n - 1.
    DCMREGPAR* ObtainDCMREGPar(int n, BAMASKPAR* masks, nifti_image* image, DCMIOBAENCODEPAR* lists);
    // Frequency-domain energy propagation (model/frequency_energy.cpp, walk in model/spectral_walk.h):
    // region r driven by the stimulus spectrum, the drive spread over the output lists. The caller's
    // spectra, and (all but ObtainFreqEnergy) the records' input spectra, change in place. Energies:
    // dbRest = driven (task), dbTask = undriven (rest). ObtainFreqEnergy: one pass, stimulus in place of
    // R, energy sum of float((Im/1e4)^2 + (Re/1e4)^2) in pFreqEnergy. NewActivFreqEnergy (n = 84
    // only): 230 + 230 iterations damped by 100, log10(1 + sum |Y|^2 / 1e6). VirtualTaskActivation:
    // 230 + 230 damped by 6, mean of log10(1 + sum |Y|). ErrTestVirtualActiv: steps + steps damped by
    // 3.5 and 6, log10(1 + |sum of spectra| / steps); *series = pErrTestVal, the watched region's
    // per-step values of the undriven run (they replace the driven run's). n within 1 .. 512, every
    // list index and r within 0 .. n - 1, else a message and null. The int argument after n is unused.
    int UpdateNodeSpectrum(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, DCMREGPAR* regs, int region);
    // The walk's time-domain form: values[g] += sum |a_j| values[x_j] - sum |c_l| values[z_l]; two
    // passes of the driven region's update and the walk from it. PropagateNodeValues returns 1, or 0
    // after a message for arguments outside the model (the int after n is unused).
    int UpdateNodeValue(DCMIOBAENCODEPAR* lists, DCMREGPAR* regs, int g, double* values);
    int PropagateNodeValues(DCMIOBAENCODEPAR* lists, int n, int unused, DCMREGPAR* regs, int r, double* values);
    double* ObtainFreqEnergy(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, int n, int unused, DCMREGPAR* regs,
                             complex_double* stimulus, int r);
    ENERGYPAR* NewActivFreqEnergy(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, int n, int unused, DCMREGPAR* regs,
                                  complex_double* stimulus, int r);
    ENERGYPAR* VirtualTaskActivation(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, int n, int unused, DCMREGPAR* regs,
                                     complex_double* stimulus, int r);
    ENERGYPAR* ErrTestVirtualActiv(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, int n, int steps, DCMREGPAR* regs,
                                   complex_double* stimulus, int r, int watched, float** series);
    // Stimulated energy variants (model/stimulated_energy.cpp): the runs of VirtualTaskActivation with
    // two driven regions P then Q, each with its share of the stimulus; the undriven run drives P
    // alone. LAud: P = r (0.9), Q = r + 1 (0.1); RAud: Q = r - 1. BActivFEnergy: nStimRegion1 and 2,
    // 0.3435 each (reduced) or 1, nIterations + nIterations, energy of the running sum. LDeaf: P =
    // nStimRegion2, Q = nStimRegion1, 0.19662 / 0.13108 (reduced) or 0.6 / 0.4; RDeaf: P and Q swapped.
    // Reduced: nFullStim not 1 and nReducedStim 1. n other than 84, a partner outside 0 .. n - 1 or a
    // foreign list index shows a message and returns null.
    ENERGYPAR* LAudActivFEnergy(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, int n, int unused, DCMREGPAR* regs,
                                complex_double* stimulus, int r);
    ENERGYPAR* RAudActivFEnergy(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, int n, int unused, DCMREGPAR* regs,
                                complex_double* stimulus, int r);
    ENERGYPAR* BActivFEnergy(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, DCMREGPAR* regs, complex_double* stimulus,
                             ACTIVFENERGYPAR* settings);
    ENERGYPAR* LDeafActivFEnergy(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, DCMREGPAR* regs, complex_double* stimulus,
                                 ACTIVFENERGYPAR* settings);
    ENERGYPAR* RDeafActivFEnergy(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, DCMREGPAR* regs, complex_double* stimulus,
                                 ACTIVFENERGYPAR* settings);
    // Stimulus and input signals (model/stimulus_signals.cpp). ObtainInputFreqSignal: spectrum of
    // 512 samples of thirty sines (1.0 .. 3.9) of amplitude 54.136 in pInputSpectrum.
    // ObtainVisualInputFSignal: spectrum of the built-in 256-sample visual time course (inputs
    // 256 .. 511 zero) in pInputSpectrum. ObtainVirtualSignal: 4000 samples of the sines, lifted by
    // their minimum, through the response kernel, scaled to a largest value of 5, in pVirtualSignal
    // (grown when smaller). ObtainVisualSignal: the blue bytes of the visual stimulus bitmap
    // (VisualStimulusPath) scaled to 0 .. 10, row by row in file order; only an uncompressed 24-bit
    // bitmap of positive size whose rows follow its headers is read, anything else shows a message and
    // returns null ("Opening file failed" when it cannot be opened). The noise trio: a fixed-seed
    // (1000) noise spectrum in pNoiseSpectrum between its initialisation and release.
    complex_double* ObtainInputFreqSignal();
    complex_double* ObtainVisualInputFSignal();
    float* ObtainVirtualSignal(int& count);
    float* ObtainVisualSignal(int& count);
    int NoiseSignalInitialize();
    complex_double* ObtainNoiseFreqSignal();
    int NoiseSignalUninitialize();
    static std::filesystem::path VisualStimulusPath();  // <data root>/ZQV/Task/VisualStimulus.bmp
    static const double* VisualTimeCourseValues();      // the 256 samples of the built-in visual course
    // Unscaled 512-point spectrum of `count` samples (the rest zero) into result; leaves the FFT arrays made.
    complex_double* SpectrumOfSignal(const double* samples, int count, complex_double* result);
    // Synthetic series (model/synthetic_series.cpp): pSyntheticImage, the template's header with
    // `volumes` volumes, named <template folder>W4D<4 digits>.nii (or .hdr/.img); voxels labelled 61,
    // 64, 24, 83, 9, 12 carry half the template's largest value times the filtered activity of network
    // regions 1 .. 6 (drives seeded from 7 * subject + k + SyntheticClock()), all others the template's
    // value. More than 230 volumes, a template not float32 or of another kind than 1 or 2, or a label
    // image not of bytes on the template's grid shows a message and returns null.
    nifti_image* SyntheticfMRIDataGeneration(nifti_image* templ, nifti_image* labels, int volumes, int subject);
    // Copies every header field of source into destination but its names (with their lengths) and its
    // voxel block; the destination's extensions are released and none copied. Returns 1.
    int CopyNiftiHeader(nifti_image* destination, nifti_image* source);
    // The calendar time in seconds that seeds the synthetic drives; tests put a fixed clock here.
    std::function<int64_t()> SyntheticClock = [] { return static_cast<int64_t>(std::time(nullptr)); };

    // ---- members ---------------------------------------------------------------------------
    // Result buffers. "once" buffers are grown with Grow(), "per call" ones renewed with Renew().
    OwnedBuffer<float> pVirtualSignal;
    OwnedBuffer<float> pErrTestVal;
    OwnedBuffer<float> pInCPbConn;
    OwnedBuffer<float> pOutCPbConn;
    OwnedBuffer<int16_t> pInDegree;
    OwnedBuffer<int16_t> pOutDegree;
    OwnedBuffer<int16_t> pSeriesVoxel;
    OwnedBuffer<float> pTestBuf;
    OwnedBuffer<float> pSeriesA;
    OwnedBuffer<float> pSeriesB;
    OwnedBuffer<float> pSeriesC;
    OwnedBuffer<float> pSeriesD;
    OwnedBuffer<int16_t> pTrendBuf;
    OwnedBuffer<float> pBAVolume;
    OwnedBuffer<float> pAdjMatrix;
    OwnedBuffer<float> pZScores;
    OwnedBuffer<float> pConnMatrix;
    OwnedBuffer<float> pEnergyTest;
    OwnedBuffer<float> pSignedAdj;
    OwnedBuffer<float> pECTable;
    OwnedBuffer<double> pCorrMatrix;
    OwnedBuffer<double> pPCABuf;

    // Images owned by the object (released with FreeNiftiImage).
    nifti_image* p4DImage = nullptr;
    int64_t n4DImageBytes = 0;  // size of p4DImage's voxel buffer
    std::vector<VoxelScaling> m_4DVolumeScalings;  // each stacked volume's own, until the series is whole
    nifti_image* pDetrendImage = nullptr;
    nifti_image* pNormImage = nullptr;
    nifti_image* pFusionImage = nullptr;
    nifti_image* pRegressImage = nullptr;
    nifti_image* pSyntheticImage = nullptr;

    OwnedBuffer<PBCONNPR> pPbConn;
    KVQ_NIFTI_IO* pNiftiIO = nullptr;

    // Region tables: each element owns its voxel list (new[]); the element count is kept with the
    // table so the release never walks past what was made.
    BAMASKPAR* pBAMask = nullptr;
    int nBAMaskElements = 0;
    BAMASKPAR* pAALMask = nullptr;
    int nAALMaskElements = 0;

    OwnedBuffer<LINEARTRENDPAR> pTrendPar;
    // c1, c2 and c3 of pTrendPar's records as three rows of voxels, for the per-volume removal.
    OwnedBuffer<float> pTrendRows;
    int64_t nTrendRowVoxels = 0;  // voxels of the fit pTrendRows holds (0: none)
    OwnedBuffer<DCMIOBAENCODEPAR> pSortedEncodePar;

    // FFT work arrays, 513 doubles each, made by FilterInitialize and released by FilterUninitialize.
    OwnedBuffer<double> pFFTRe;
    OwnedBuffer<double> pFFTIm;
    OwnedBuffer<double> pIFFTRe;
    OwnedBuffer<double> pIFFTIm;
    OwnedBuffer<double> pSignalRe;
    OwnedBuffer<double> pSignalIm;

    // Eigen-decomposition work, grown on demand (the capacities are the buffers' own).
    OwnedBuffer<double> pJacobiMat;
    OwnedBuffer<double> pEigenVal;
    OwnedBuffer<double> pEigenVec;

    OwnedBuffer<double> pFreqEnergy;
    // One spectrum per region: each element owns its 512 values (new[]); the count is kept.
    COMPLEX* pBASpectra = nullptr;
    int nBASpectraElements = 0;
    OwnedBuffer<complex_double> pInputSpectrum;
    OwnedBuffer<complex_double> pNoiseSpectrum;
    OwnedBuffer<REGRESSPAR> pRegressPar;
    std::shared_ptr<CovariateFit> pCovariateFit;  // the compact fit of the covariate regressions
    // The last fit into pRegressPar went beyond the range of its precision: its removal refuses.
    bool bRegressBeyondPrecision = false;
    // The voxel-pair scores' standardised series, kept so the next call of the same sizes reuses them.
    std::shared_ptr<std::vector<tavelon::RegionVoxelSeries>> pRegionVoxelSeries;
    OwnedBuffer<DCMIOBAENCODEPAR> pEncodePar;
    OwnedBuffer<MLREGPAR> pMLRegPar;
    OwnedBuffer<ENERGYPAR> pEnergyPar;
    OwnedBuffer<ACTIVEPAR> pActivePar;
    OwnedBuffer<DCMREGPAR> pDCMRegPar;  // frequency-domain node equations, grown zero-filled

    // The outside DTI library's object (shortest paths, centrality of the robustness curves).
    std::unique_ptr<KVQ_DTIProcessing> pDTIProcessing = std::make_unique<KVQ_DTIProcessing>();
    int nTimePoints = 230;     // time points of a series
    int nRegionSlots = 85;     // region slots of the last region table (slot 0 stays empty)
    int nMinPixels = 100000;   // smallest region voxel count seen
    TTABLEPAR stTTable;        // filled only by TTAbleInitialize

private:
    int Transform(double* re, double* im, int count, int log2Count, bool inverse, double** outRe, double** outIm);
    nifti_image* DetrendVolume(nifti_image* volume, int t, LINEARTRENDPAR* trend, bool floatOutput);
    // The stacked series under one scaling, once its last volume is in (assembly_4d.cpp).
    void HoldOneScaling();

    MessageSink* pMessageSink = nullptr;
    JobGate m_gate;
    std::atomic<bool> m_ranOutOfMemory{false};
};

// Releases a region table: the voxel list of each of its `elements` elements, then the table.
void ReleaseRegionTable(BAMASKPAR*& table, int& elements);
// Releases a spectrum table: each element's spectrum, then the table.
void ReleaseSpectrumTable(COMPLEX*& table, int& elements);
