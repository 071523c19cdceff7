/*
 * Gives callers one class through which images, tables and records pass into the library and
 * results come back as plain pointers. The result of one call is often the argument of a later
 * one: label images give BAMASKPAR tables, these and a series give PBCONNPR records, and the
 * statistics methods turn such records into float matrices; the model methods go from
 * DCMIOBAENCODEPAR lists to MLREGPAR records to ACTIVEPAR or ENERGYPAR results. Since all of these
 * live in buffers of the one object, such a chain belongs inside one job, which TavelonJobLease
 * holds for a scope.
 */
#pragma once
// KVQ_fMRIProcessing: the processing library's exported facade. It holds one implementation object
// (QZ_fMRIProcessing) for its whole life and forwards every method to the implementation method of
// the same name. Results are buffers, tables and images owned by the implementation object: valid
// until the next call that produces the same result; a caller copies what it keeps and never frees
// a returned pointer.
//
// One job at a time: a call made while another thread's call is running, or while another thread
// holds the object for a job (BeginJob .. EndJob), is refused - it returns null / 0 and shows
// "The processing library is busy with another job." - instead of sharing the object's buffers.
//
// HOW TO ADD A METHOD
//   Declare it in QZ_fMRIProcessing.h and implement it in the concern's folder; declare the same
//   signature here in the concern's section and write its forwarding body in
//   <concern>/<concern>_facade.cpp (or the folder's other *_facade.cpp of its topic), with
//   Forward, or ForwardVoid for a method without a result (frame/facade_forward.h):
//       float* KVQ_fMRIProcessing::X(int a) {
//           return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.X(a); });
//       }
// This header is edited by several people: add to it, do not reorder it.

#include <string>

#include "tavelon/tavelon_records.h"
#include "velmoran_common/message_sink.h"
#include "velmoran_common/nifti_image.h"
#include "velmoran_common/records.h"

// A declaration is enough for the pointer held below, so code that includes this header does not
// depend on the implementation's fields.
class QZ_fMRIProcessing;

// A refused call and a failed one can look the same to the caller, as both may give 0 or null; the
// message shown tells them apart. A method returning void has no value to report a refusal with.
class KVQ_fMRIProcessing {
public:
    // The implementation object starts with a NIfTI reader of its own and keeps it until it is
    // destroyed.
    KVQ_fMRIProcessing();
    // Destroying the implementation object frees its images, region tables and spectra, so
    // pointers obtained from it must not be used after this.
    ~KVQ_fMRIProcessing();
    // A copied facade would hold the same m_pImpl, and two objects would then stand for one set of
    // buffers.
    KVQ_fMRIProcessing(const KVQ_fMRIProcessing&) = delete;
    KVQ_fMRIProcessing& operator=(const KVQ_fMRIProcessing&) = delete;

    // ---- frame ------------------------------------------------------------------------------
    int fMRIProcessingInitialize(int nTime);
    // Frees the 4D image and sets its byte count to 0, then returns 1. The time count stored by
    // fMRIProcessingInitialize stays, and so do the other images and tables, which last until they
    // are replaced or the object is destroyed.
    int Uninitialize();
    void TTAbleInitialize();

    // Installs the sink that shows the library's messages (null: stderr). The sink must outlive
    // the object or be replaced first.
    void SetMessageSink(MessageSink* sink);
    // The sink installed last (null: stderr), for a caller that listens for a while and restores it.
    MessageSink* MessageSinkInUse() const;
    // Whether the failure the current or last call reported was memory running out (an allocation
    // that failed) rather than its input: a caller may try again once memory has been freed. A sink
    // may ask while the failing call shows its message.
    bool LastCallRanOutOfMemory() const;
    // Takes the object for a job on the calling thread: calls from other threads are refused until
    // EndJob. Returns 1, or 0 (and shows the busy message) when another thread holds it.
    int BeginJob();
    // The gate compares thread ids, so this has an effect only on the thread that took the job.
    // Jobs are not counted: after two BeginJob calls by one thread, a single EndJob gives the
    // object back.
    void EndJob();

    // ---- preprocessing ---------------------------------------------------------------------
    nifti_image* Obtain4DNiftiImage(nifti_image* volume, int t);
    // Takes nt with the call, where Obtain4DNiftiImage has only the volume and t.
    nifti_image* Obtain4DNiftiImageNew(nifti_image* volume, int t, int nt);
    // The filter arrays are shared state: initialise, filter each subject, then release. The gate
    // covers single calls by itself; only a job keeps another thread from releasing the arrays
    // between two of them.
    int FilterInitialize();
    int FilterUninitialize();
    nifti_image* BandPassFilter(nifti_image* image, BANDPASSPAR* par);
    // Hands back two results through the pointers' addresses. The LINEARTRENDPAR records are of
    // the type that Detrend and Detrendfloat take for each volume, so do not call this again until
    // the last volume that uses them is done.
    int ObtainDetrendInfo(nifti_image* series, short** trendBuf, LINEARTRENDPAR** trendPar);
    nifti_image* Detrend(nifti_image* volume, int t, LINEARTRENDPAR* trend);
    nifti_image* Detrendfloat(nifti_image* volume, int t, LINEARTRENDPAR* trend);
    // The matrix parameter points to rows of four doubles, so a double[4][4] array can be passed
    // as it is. The caller owns that memory; the const fixes the pointer, not the numbers.
    int ReadMatFile(const std::string& matPath, double (*const matrix)[4]);
    nifti_image* RegressOutCovariate(nifti_image* mask1, nifti_image* mask2, nifti_image* mask3, nifti_image* series);
    // Works on one volume per call, with t the volume and nt the length of the series, and hands
    // back REGRESSPAR records through par. RegressOutCov takes records of that type with the same
    // images and motion parameters.
    int ObtainRegressCoef(nifti_image* volume, nifti_image* mask, nifti_image* wmMap, nifti_image* csfMap, int t,
                          int nt, MOTIONPAR* motion, REGRESSPAR** par);
    nifti_image* RegressOutCov(nifti_image* volume, nifti_image* mask, nifti_image* wmMap, nifti_image* csfMap, int t,
                               MOTIONPAR* motion, REGRESSPAR* par);
    // The counterpart of ObtainRegressCoef with a REGINFO in front; RegressOutCovNew takes a
    // REGINFO in the same place.
    int ObtainRegressCoefNew(REGINFO* info, nifti_image* volume, nifti_image* mask, nifti_image* wmMap,
                             nifti_image* csfMap, int t, int nt, MOTIONPAR* motion, REGRESSPAR** par);
    nifti_image* RegressOutCovNew(REGINFO* info, nifti_image* volume, nifti_image* mask, nifti_image* wmMap,
                                  nifti_image* csfMap, int t, MOTIONPAR* motion, REGRESSPAR* par);
    // Has a single map where ObtainRegressCoef has two, and RegressOutMotionPar likewise takes
    // one.
    int ObtainGrayRegressCoef(nifti_image* volume, nifti_image* mask, nifti_image* gmMap, int t, int nt,
                              MOTIONPAR* motion, REGRESSPAR** par);
    nifti_image* RegressOutMotionPar(nifti_image* volume, nifti_image* mask, nifti_image* gmMap, int t,
                                     MOTIONPAR* motion, REGRESSPAR* par);
    int RegressUninitialize();
    // The parameter types are those of ObtainRegressCoef, so the compiler does not notice when one
    // is called for the other, nor when the records of one are given to the other's second step.
    int CorrelationMatrix(nifti_image* volume, nifti_image* mask, nifti_image* map1, nifti_image* map2, int t, int nt,
                          MOTIONPAR* motion, REGRESSPAR** par);
    nifti_image* PCARegressOutCov(nifti_image* volume, nifti_image* mask, nifti_image* map1, nifti_image* map2, int t,
                                  MOTIONPAR* motion, REGRESSPAR* par);
    // Both images have the same type here and in NImNormToIndiv, so swapped arguments compile;
    // keep to the order source, then target.
    nifti_image* NImNormalizedSegMat(nifti_image* source, nifti_image* templ, const std::string& matPath);
    nifti_image* NImNormToIndiv(nifti_image* source, nifti_image* reference, const std::string& matPath);
    nifti_image* MaskNIm(nifti_image* image, nifti_image* mask);
    nifti_image* FLOAT32TOINT16(nifti_image* image);
    // The four results come back through addresses of the caller's pointers, the first as short
    // and the others as float. OutputAverageTimeSeries gives its first one as float, so the
    // pointer variables are not interchangeable.
    int OutputTimeSeries(nifti_image* volume, nifti_image* mask, nifti_image* map1, nifti_image* map2, int t, int nt,
                         short** voxelSeries, float** meanSeries, float** weightedSeries, float** valueSeries);
    int OutputfloatTimeSeries(nifti_image* volume, nifti_image* mask, nifti_image* map1, nifti_image* map2, int t,
                              int nt, short** voxelSeries, float** meanSeries, float** weightedSeries,
                              float** valueSeries);
    int OutputAverageTimeSeries(nifti_image* volume, nifti_image* mask, nifti_image* map1, nifti_image* map2, int t,
                                int nt, float** voxelSeries, float** meanSeries, float** map1Series,
                                float** map2Series);
    // The results are void pointers, so the signature does not tell their element type, and the
    // caller must know it before reading. A short** or float** does not convert to void** by
    // itself: pass the address of a void* and cast afterwards.
    int OutputSeries(nifti_image* image, nifti_image* mask, unsigned char mode, float x, float y, float z, int index,
                     int length, void** voxelSeries, void** meanSeries);

    // ---- connectivity ----------------------------------------------------------------------
    BAMASKPAR* ObtainBAInfo(nifti_image* labels);
    // Each element of a region table has its own voxel list, pstVoxels, which is freed with the
    // table. A caller that keeps a record must copy the list as well, since a copied record still
    // points into the old one.
    BAMASKPAR* ObtainBAInfoNew(nifti_image* labels);
    BAMASKPAR* ObtainMaskInfo(nifti_image* labels, int n);
    // A region table made for n regions has n + 1 elements, so n = 3 gives 4. A loop that copies
    // the table must go by that size.
    BAMASKPAR* ObtainAALInfo(nifti_image* labels, int n);
    BAMASKPAR* ObtainLocalBAInfo(nifti_image* labels, int label);
    int obtainLocalBAMinPixels(nifti_image* labels, int n, int label);
    int ObtainVolofBA(nifti_image* labels, nifti_image* probabilities, int n, float** counts);
    // n is a non-const reference here and in the methods of the same shape, so it needs a variable
    // and may be changed by the call. Look at the return value before relying on n or result,
    // since a refused call returns 0.
    int ObtainSynchCausalConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n);
    int ObtainAsynCausalConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n);
    int ObtainProbabilityConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n);
    int ObtainCorrelationPbConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n);
    // Here n is a plain input, placed before result, whereas ObtainCorrelationPbConn takes it last
    // and by reference.
    int AALCorrelationPbConn(nifti_image* image, BAMASKPAR* table, int n, PBCONNPR** result);
    int ObtainSynchChangeCPbConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n);
    int ObtainAsynChangeCPbConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n);
    int ObtainSynchEntropyConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n);
    int ObtainAsynEntropyConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n);
    int AALSynchEntropyConn(nifti_image* image, BAMASKPAR* table, int n, PBCONNPR** result);
    int AALAsynEntropyConn(nifti_image* image, BAMASKPAR* table, int n, PBCONNPR** result);
    int ObtainBAPowerSpecturm(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n);
    int AALPowerSpecturm(nifti_image* image, BAMASKPAR* table, int n, PBCONNPR** result);

    int OutputPZScores(nifti_image* image, BAMASKPAR* table, float** out, int& n);
    int OutputNZScores(nifti_image* image, BAMASKPAR* table, float** out, int& n);
    int OutputZScores(nifti_image* image, BAMASKPAR* table, float** out, int& n);
    int OutputTValue(nifti_image* image, BAMASKPAR* table, float** out, int& n);
    // n goes in by value and size is the reference, unlike OutputTValue, whose only count is the
    // reference n.
    int OutputTValueNew(nifti_image* image, BAMASKPAR* table, int n, float** out, int& size);
    int ObtainPandNZScores(nifti_image* image, BAMASKPAR* table, float** out, int& n);
    // slot and sign are both int and stand side by side, so a swapped pair compiles.
    int ObtainLocalBAZScores(nifti_image* image, BAMASKPAR* table, int slot, int sign, float** out, int& m);
    float* OutputfMRIAdjMatrix(float* weights, MATRIXINFO* info);
    float* OutputfMRIandDTIAdjMatrix(float* weights, int* fibreCounts, MATRIXINFO* info);
    // Returns a status and hands the matrix back through out, where OutputfMRIAdjMatrix returns
    // its matrix directly.
    int ObtainfMRIAdjMatrix(nifti_image* image, BAMASKPAR* table, float sparsity, float** out);
    float* RobustnessfNetwork(float* weights, int* fibreCounts, MATRIXINFO* info);
    float* RobustnessEdge(float* weights, int* fibreCounts, MATRIXINFO* info);

    // ---- statistics ------------------------------------------------------------------------
    void QuickSort(float* values, int lo, int hi);
    // stack is a bare pointer that does not carry its length, so n and type have to agree with the
    // records it points to. The same holds for the other methods that take a PBCONNPR stack.
    float* OutputDegreeMatrix(PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    float* InputDegreeMatrix(PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    float* OutputCPbOneSTtest(PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    float* InputCPbOneSTtest(PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    // The region comes first here, but near the end in OutputCPbPBAConn; as region, n and type are
    // all int, a wrong order is not caught.
    float* OutputBACPbOneSTtest(int region, PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    float* InputBACPbOneSTtest(int region, PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    // Has no CORRECTPAR; OutputCPbPConnMatrix is the method of this shape that takes one.
    float* OutputPbPConnMatrix(PBCONNPR* matrix, int n, int type);
    float* InputPbPConnMatrix(PBCONNPR* matrix, int n, int type);
    float* OutputCPbPConnMatrix(PBCONNPR* matrix, int n, int type, CORRECTPAR* settings);
    float* InputCPbPConnMatrix(PBCONNPR* matrix, int n, int type, CORRECTPAR* settings);
    float* DirectCPbPConnMatrix(PBCONNPR* matrix, int n, int type, CORRECTPAR* settings);
    // The result is short, unlike the float tables around it.
    short* OutputCPbPNodaldegree(PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    short* InputCPbPNodaldegree(PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    float* OutputCPbPConn(PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    float* InputCPbPConn(PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    // The list is taken by value, so the caller's string is not changed. It holds UTF-16 units, so
    // a literal needs the u prefix.
    float* OutputCPbPBAConn(PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int region, std::u16string list);
    float* InputCPbPBAConn(PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int region, std::u16string list);
    // The returned pointer does not carry its stride; the call reports it through the reference.
    // Keep the two together, as InputNodalDeg and OutputNodalDeg ask for both.
    float* NodalDegOneSTtest(PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int& stride);
    float* GrpOneSTtest(PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int& stride);
    float* IODegCPbOneSTtest(PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int& stride);
    float* IODegOneSTtestNew(PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int& stride);
    // Takes ACTIVEPAR records, the type ActiveTwoSTtest, TwoGroupFEyTtest and the task methods of
    // the model section return.
    float* ActivECOut(ACTIVEPAR* activation, PBCONNPR* matrix, int n, int negate, int& stride);
    float* RealActivECOut(ACTIVEPAR* activation, PBCONNPR* matrix, int n, int negate, int& stride);
    float* ShortestPathActivECOut(ACTIVEPAR* activation, PBCONNPR* matrix, int n, int& stride);
    int InputNodalDeg(float* table, int stride, int n, int region);
    int OutputNodalDeg(float* table, int stride, int n, int region);
    float* ObtainAdjMatrix(PBCONNPR* synchronous, PBCONNPR* asynchronous, int n);
    float* ActivEfCAdjMatrixOut(ACTIVEPAR* activation, float* adjacency, CORRECTPAR* settings);
    // Returns only an int, so a changed matrix can come back only through the pointer passed in.
    // Give it a copy when the old values are still needed; the same goes for InvAdjMatrix.
    int FabsAdjMatrix(float* matrix, int n);
    int InvAdjMatrix(float* matrix, int n);
    float* OutputCPbPConnANOVA(PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    float* InputCPbPConnANOVA(PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    float* OutputBACPbPConnANOVA(int region, PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    float* InputBACPbPConnANOVA(int region, PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    float* OutputPowerSpectrumANOVA(PBCONNPR* stack, int n, CORRECTPAR* settings);
    float* FEnergyOneSTtest(double* stack, int n, int unused, CORRECTPAR* settings);
    float* Rest_ActivityOneSTest(ENERGYPAR* stack, int n, CORRECTPAR* settings);
    float* FEnergyTwoSTtest(ENERGYPAR* stack, int n, int direction, CORRECTPAR* settings);
    ACTIVEPAR* ActiveTwoSTtest(ENERGYPAR* stack, int n, int direction, CORRECTPAR* settings);
    ACTIVEPAR* TwoGroupFEyTtest(ENERGYPAR* stack, int n, int direction, CORRECTPAR* settings);
    // Takes the energies as plain doubles, the type ObtainFreqEnergy returns, while
    // OutputTwoSTestEffectConn takes ENERGYPAR records.
    float* InputEffectConn(double* energy, PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    float* OutputEffectConn(double* energy, PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    float* OutputTwoSTestEffectConn(ENERGYPAR* energy, PBCONNPR* stack, int n, int type, CORRECTPAR* settings);
    float* TwoSTestActivEfConnOut(ENERGYPAR* energy, PBCONNPR* stack, CORRECTPAR* settings, int& stride);
    float* SubjectTSTestActivEfCOut(ENERGYPAR* energy, PBCONNPR* stack, CORRECTPAR* settings, int& stride);
    float* GrouptTSTestActivEfCOut(ENERGYPAR* energy, PBCONNPR* stack, CORRECTPAR* settings, int& stride);

    // ---- model -----------------------------------------------------------------------------
    DCMIOBAENCODEPAR* SingleIOBAEncodePar(int n, PBCONNPR* synchronous, PBCONNPR* asynchronous, int type,
                                          CORRECTPAR* settings);
    // The four tables have one type, so their order matters: both inputs first, then both outputs,
    // synchronous before asynchronous in each pair.
    DCMIOBAENCODEPAR* ObtainDCMIOBAEncodePar(int n, float* synInputs, float* asynInputs, float* synOutputs,
                                             float* asynOutputs);
    DCMIOBAENCODEPAR* CorElimatedDCMIOBACodePar(int n, float* synInputs, float* asynInputs, float* synOutputs,
                                                float* asynOutputs);
    DCMIOBAENCODEPAR* NewDCMIOBAEncodePar(int n, PBCONNPR* synchronous, PBCONNPR* asynchronous, int type,
                                          CORRECTPAR* settings);
    // The lists come from one of the encoding methods above and are still owned by the library, so
    // they must not be renewed before this call has used them. The other MLREGPAR methods have the
    // same signature and can be exchanged without touching the arguments.
    MLREGPAR* ObtainMLREGParNew(int n, BAMASKPAR* tables, nifti_image* image, DCMIOBAENCODEPAR* lists);
    MLREGPAR* ObtainMLREGPar(int n, BAMASKPAR* tables, nifti_image* image, DCMIOBAENCODEPAR* lists);
    MLREGPAR* MLREGPar(int n, BAMASKPAR* tables, nifti_image* image, DCMIOBAENCODEPAR* lists);
    MLREGPAR* MLREGParMethodOne(int n, BAMASKPAR* tables, nifti_image* image, DCMIOBAENCODEPAR* lists);
    MLREGPAR* MLREGParMethodTwo(int n, BAMASKPAR* tables, nifti_image* image, DCMIOBAENCODEPAR* lists);
    // matrices is a plain pointer, not the address of one, so the call cannot hand back a new
    // array: the caller passes existing records.
    int MLRParToPbConnMatrixNew(int n, int blocks, PBCONNPR* matrices, MLREGPAR* records);
    int MLRParToPbConnMatrix(int n, int blocks, PBCONNPR* matrices, MLREGPAR* records, int selector);
    ACTIVEPAR* SubSingleTask_Activity(MASKPAR* regions, TASKPARSSINGLEMODE* paradigm, MLREGPAR* model,
                                      CORRECTPAR* settings);
    // The multi-task methods pair MULTITASKBRPAR with TASKPARSMULTIPLEMODES, and the single-task
    // ones MASKPAR with TASKPARSSINGLEMODE; the types keep the two from being mixed.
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
    ENERGYPAR* Resting_stateActivity(DCMIOBAENCODEPAR* encoding, int n, int steps, float* stimulus, MLREGPAR* model,
                                     ACTIVFENERGYPAR* settings);
    // The last argument is a region number, where the neighbouring methods take a settings record.
    ENERGYPAR* Task_stateActivity(DCMIOBAENCODEPAR* encoding, int n, int steps, float* stimulus, MLREGPAR* model,
                                  int drivenRegion);
    ENERGYPAR* BTask_stateActivity(DCMIOBAENCODEPAR* encoding, int n, int steps, float* stimulus, MLREGPAR* model,
                                   ACTIVFENERGYPAR* settings);
    ENERGYPAR* LAuTask_stateActivity(DCMIOBAENCODEPAR* encoding, int n, int steps, float* stimulus, MLREGPAR* model,
                                     ACTIVFENERGYPAR* settings);
    ENERGYPAR* RAuTask_stateActivity(DCMIOBAENCODEPAR* encoding, int n, int steps, float* stimulus, MLREGPAR* model,
                                     ACTIVFENERGYPAR* settings);
    // Has no n or steps, unlike the methods above, so nothing in the argument list states the
    // length of stimulus.
    ENERGYPAR* MultiTask_Activity(DCMIOBAENCODEPAR* encoding, BAPAR* regions, float* stimulus, MLREGPAR* model,
                                  ACTIVFENERGYPAR* settings);
    ENERGYPAR* SubjectTask_Activity(DCMIOBAENCODEPAR* encoding, BAPAR* regions, float* stimulus, MLREGPAR* model,
                                    CORRECTPAR* settings);
    ENERGYPAR* SingleSubTask_Activity(DCMIOBAENCODEPAR* encoding, BAPAR* regions, float* stimulus, MLREGPAR* model,
                                      CORRECTPAR* settings);

    // Frequency-domain model.
    COMPLEX* BAValFreqDomain(nifti_image* image, BAMASKPAR* masks, int T);
    // Each COMPLEX element of a spectrum table owns a separate list, pstSpectrum, freed with the
    // table; copying the element alone does not keep the spectrum.
    COMPLEX* AALValFreqDomain(nifti_image* image, BAMASKPAR* masks, int T, int R);
    nifti_image* NImFusion(float* values, int stride, nifti_image* anatomy, nifti_image* labels);
    DCMREGPAR* ObtainDCMFDomainREGPar(int n, BAMASKPAR* masks, nifti_image* image, DCMIOBAENCODEPAR* lists);
    DCMREGPAR* NewDCMFDomainREGPar(int n, BAMASKPAR* masks, nifti_image* image, DCMIOBAENCODEPAR* lists);
    DCMREGPAR* ObtainDCMREGPar(int n, BAMASKPAR* masks, nifti_image* image, DCMIOBAENCODEPAR* lists);
    // The argument called unused keeps its place in the list and must still be passed; in
    // ErrTestVirtualActiv the same position is steps.
    double* ObtainFreqEnergy(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, int n, int unused, DCMREGPAR* regs,
                             complex_double* stimulus, int r);
    ENERGYPAR* NewActivFreqEnergy(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, int n, int unused, DCMREGPAR* regs,
                                  complex_double* stimulus, int r);
    ENERGYPAR* VirtualTaskActivation(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, int n, int unused, DCMREGPAR* regs,
                                     complex_double* stimulus, int r);
    // Besides the returned records, this hands back a float series through the address in series.
    ENERGYPAR* ErrTestVirtualActiv(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, int n, int steps, DCMREGPAR* regs,
                                   complex_double* stimulus, int r, int watched, float** series);
    ENERGYPAR* LAudActivFEnergy(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, int n, int unused, DCMREGPAR* regs,
                                complex_double* stimulus, int r);
    ENERGYPAR* RAudActivFEnergy(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, int n, int unused, DCMREGPAR* regs,
                                complex_double* stimulus, int r);
    // An ACTIVFENERGYPAR takes the place of the separate integers that LAudActivFEnergy has.
    ENERGYPAR* BActivFEnergy(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, DCMREGPAR* regs, complex_double* stimulus,
                             ACTIVFENERGYPAR* settings);
    ENERGYPAR* LDeafActivFEnergy(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, DCMREGPAR* regs, complex_double* stimulus,
                                 ACTIVFENERGYPAR* settings);
    ENERGYPAR* RDeafActivFEnergy(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, DCMREGPAR* regs, complex_double* stimulus,
                                 ACTIVFENERGYPAR* settings);
    // Returns the element type the frequency-domain methods take as stimulus. It reports no
    // length, whereas ObtainVirtualSignal gives one through count.
    complex_double* ObtainInputFreqSignal();
    complex_double* ObtainVisualInputFSignal();
    float* ObtainVirtualSignal(int& count);
    float* ObtainVisualSignal(int& count);
    nifti_image* SyntheticfMRIDataGeneration(nifti_image* templ, nifti_image* labels, int volumes, int subject);

    // For the forwarding bodies in the concern folders.
    QZ_fMRIProcessing* Implementation() const { return m_pImpl; }

private:
    // Implementation() is const yet returns a pointer to a non-const object, so even a const
    // facade gives access to state that can be changed.
    QZ_fMRIProcessing* m_pImpl;
};

// Holds a processing object for a job for the life of the lease.
class TavelonJobLease {
public:
    // A refusal does not throw, so the owner of the lease must ask Held() before starting the
    // job's calls.
    explicit TavelonJobLease(KVQ_fMRIProcessing& processing)
        : m_processing(processing), m_held(processing.BeginJob() == 1) {}
    // Runs on early returns and exceptions too. It must run on the thread that made the lease,
    // since EndJob from another thread leaves the job held. With two leases on one thread, the
    // first destroyed ends the job for both, so use one per job.
    ~TavelonJobLease() {
        if (m_held) m_processing.EndJob();
    }
    // A copy would end the job when it is destroyed, while the first lease still counts on it.
    TavelonJobLease(const TavelonJobLease&) = delete;
    TavelonJobLease& operator=(const TavelonJobLease&) = delete;
    bool Held() const { return m_held; }

private:
    // Only a reference, so the processing object must outlive the lease.
    KVQ_fMRIProcessing& m_processing;
    bool m_held;
};
