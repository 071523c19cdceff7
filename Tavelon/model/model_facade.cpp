// The facade's network-model methods.
#include "tavelon/KVQ_fMRIProcessing.h"
#include "QZ_fMRIProcessing.h"
#include "frame/facade_forward.h"

namespace {
// Forward is called with many result types, and a bare nullptr has the type std::nullptr_t, which
// names no record type. These constants give the null a concrete pointer type, so the value passed
// to Forward matches what the method returns. The const applies to the pointer, not to the records
// it could point at.
DCMIOBAENCODEPAR* const kNoLists = nullptr;
MLREGPAR* const kNoModel = nullptr;
}  // namespace

DCMIOBAENCODEPAR* KVQ_fMRIProcessing::SingleIOBAEncodePar(int n, PBCONNPR* synchronous, PBCONNPR* asynchronous,
                                                          int type, CORRECTPAR* settings) {
    // The lambda captures this method's parameters by reference, so it is valid only until the
    // method returns: Forward has to run it before then, and it must not be stored or queued for
    // later. The call goes through q, so it reaches the QZ_fMRIProcessing method of the same name
    // and not this one again. The same holds for the other methods here.
    return Forward(this, kNoLists, [&](QZ_fMRIProcessing& q) {
        return q.SingleIOBAEncodePar(n, synchronous, asynchronous, type, settings);
    });
}

// Gives n records. List k of record i gets the regions with a positive entry in row i of the k-th
// matrix, in argument order. With n = 3 and a synInputs row 1 of {0.4, 0, 2}, list 0 of record 1
// names regions 0 and 2. The records sit in the pEncodePar buffer, which CorElimatedDCMIOBACodePar
// and NewDCMIOBAEncodePar fill too, so a caller must finish with them or copy them before the next
// of these calls, and must not free them. A bad n or a null matrix gives a message and null.
DCMIOBAENCODEPAR* KVQ_fMRIProcessing::ObtainDCMIOBAEncodePar(int n, float* synInputs, float* asynInputs,
                                                             float* synOutputs, float* asynOutputs) {
    return Forward(this, kNoLists, [&](QZ_fMRIProcessing& q) {
        return q.ObtainDCMIOBAEncodePar(n, synInputs, asynInputs, synOutputs, asynOutputs);
    });
}

DCMIOBAENCODEPAR* KVQ_fMRIProcessing::CorElimatedDCMIOBACodePar(int n, float* synInputs, float* asynInputs,
                                                                float* synOutputs, float* asynOutputs) {
    return Forward(this, kNoLists, [&](QZ_fMRIProcessing& q) {
        return q.CorElimatedDCMIOBACodePar(n, synInputs, asynInputs, synOutputs, asynOutputs);
    });
}

// Unlike the two matrix methods above, this gives 4 * n records, one block of n per group: with n
// = 90 there are 360, and region 5 of group 2 is record 2 * 90 + 5 = 185. Lists 0 and 1 come from
// the input tests of the synchronous and asynchronous arrays, lists 2 and 3 from the output tests.
// Unusable arguments give a message and null.
DCMIOBAENCODEPAR* KVQ_fMRIProcessing::NewDCMIOBAEncodePar(int n, PBCONNPR* synchronous, PBCONNPR* asynchronous,
                                                          int type, CORRECTPAR* settings) {
    return Forward(this, kNoLists, [&](QZ_fMRIProcessing& q) {
        return q.NewDCMIOBAEncodePar(n, synchronous, asynchronous, type, settings);
    });
}

MLREGPAR* KVQ_fMRIProcessing::ObtainMLREGParNew(int n, BAMASKPAR* tables, nifti_image* image,
                                                DCMIOBAENCODEPAR* lists) {
    return Forward(this, kNoModel, [&](QZ_fMRIProcessing& q) { return q.ObtainMLREGParNew(n, tables, image, lists); });
}

MLREGPAR* KVQ_fMRIProcessing::ObtainMLREGPar(int n, BAMASKPAR* tables, nifti_image* image, DCMIOBAENCODEPAR* lists) {
    return Forward(this, kNoModel, [&](QZ_fMRIProcessing& q) { return q.ObtainMLREGPar(n, tables, image, lists); });
}

MLREGPAR* KVQ_fMRIProcessing::MLREGPar(int n, BAMASKPAR* tables, nifti_image* image, DCMIOBAENCODEPAR* lists) {
    return Forward(this, kNoModel, [&](QZ_fMRIProcessing& q) { return q.MLREGPar(n, tables, image, lists); });
}

MLREGPAR* KVQ_fMRIProcessing::MLREGParMethodOne(int n, BAMASKPAR* tables, nifti_image* image,
                                                DCMIOBAENCODEPAR* lists) {
    return Forward(this, kNoModel, [&](QZ_fMRIProcessing& q) { return q.MLREGParMethodOne(n, tables, image, lists); });
}

MLREGPAR* KVQ_fMRIProcessing::MLREGParMethodTwo(int n, BAMASKPAR* tables, nifti_image* image,
                                                DCMIOBAENCODEPAR* lists) {
    return Forward(this, kNoModel, [&](QZ_fMRIProcessing& q) { return q.MLREGParMethodTwo(n, tables, image, lists); });
}

// The result is a plain int, so the literal 0 already has the right type and needs no named
// constant as the pointer results do.
int KVQ_fMRIProcessing::MLRParToPbConnMatrixNew(int n, int blocks, PBCONNPR* matrices, MLREGPAR* records) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.MLRParToPbConnMatrixNew(n, blocks, matrices, records); });
}

int KVQ_fMRIProcessing::MLRParToPbConnMatrix(int n, int blocks, PBCONNPR* matrices, MLREGPAR* records, int selector) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) {
        return q.MLRParToPbConnMatrix(n, blocks, matrices, records, selector);
    });
}

namespace {
// This reopens the same unnamed namespace, but the constants can be used only from here down; a
// method placed above this point cannot name them.
ACTIVEPAR* const kNoActivation = nullptr;
ENERGYPAR* const kNoEnergies = nullptr;
}  // namespace

// The region and paradigm types go together: MASKPAR with TASKPARSSINGLEMODE, as here, and
// MULTITASKBRPAR with TASKPARSMULTIPLEMODES in the multi-task methods. The compiler rejects a
// mixed pair.
ACTIVEPAR* KVQ_fMRIProcessing::SubSingleTask_Activity(MASKPAR* regions, TASKPARSSINGLEMODE* paradigm,
                                                      MLREGPAR* model, CORRECTPAR* settings) {
    return Forward(this, kNoActivation, [&](QZ_fMRIProcessing& q) {
        return q.SubSingleTask_Activity(regions, paradigm, model, settings);
    });
}

ACTIVEPAR* KVQ_fMRIProcessing::SubMultiTask_Activity(MULTITASKBRPAR* regions, TASKPARSMULTIPLEMODES* paradigm,
                                                     MLREGPAR* model, CORRECTPAR* settings) {
    return Forward(this, kNoActivation, [&](QZ_fMRIProcessing& q) {
        return q.SubMultiTask_Activity(regions, paradigm, model, settings);
    });
}

ACTIVEPAR* KVQ_fMRIProcessing::SingleGrpTask_Activity(MASKPAR* regions, TASKPARSSINGLEMODE* paradigm,
                                                      MLREGPAR* model, CORRECTPAR* settings) {
    return Forward(this, kNoActivation, [&](QZ_fMRIProcessing& q) {
        return q.SingleGrpTask_Activity(regions, paradigm, model, settings);
    });
}

ACTIVEPAR* KVQ_fMRIProcessing::GrpMultiTask_Activity(MULTITASKBRPAR* regions, TASKPARSMULTIPLEMODES* paradigm,
                                                     MLREGPAR* model, CORRECTPAR* settings) {
    return Forward(this, kNoActivation, [&](QZ_fMRIProcessing& q) {
        return q.GrpMultiTask_Activity(regions, paradigm, model, settings);
    });
}

ACTIVEPAR* KVQ_fMRIProcessing::TwoGrpTask_Activity(MASKPAR* regions, TASKPARSSINGLEMODE* paradigm, MLREGPAR* model,
                                                   CORRECTPAR* settings) {
    return Forward(this, kNoActivation, [&](QZ_fMRIProcessing& q) {
        return q.TwoGrpTask_Activity(regions, paradigm, model, settings);
    });
}

ACTIVEPAR* KVQ_fMRIProcessing::TwoGrpMultiTask_Activity(MULTITASKBRPAR* regions, TASKPARSMULTIPLEMODES* paradigm,
                                                        MLREGPAR* model, CORRECTPAR* settings) {
    return Forward(this, kNoActivation, [&](QZ_fMRIProcessing& q) {
        return q.TwoGrpMultiTask_Activity(regions, paradigm, model, settings);
    });
}

ENERGYPAR* KVQ_fMRIProcessing::Resting_stateActivity(DCMIOBAENCODEPAR* encoding, int n, int steps, float* stimulus,
                                                     MLREGPAR* model, ACTIVFENERGYPAR* settings) {
    return Forward(this, kNoEnergies, [&](QZ_fMRIProcessing& q) {
        return q.Resting_stateActivity(encoding, n, steps, stimulus, model, settings);
    });
}

// The last argument is a region number here, but a settings pointer in the neighbouring
// simulations. A literal 0 compiles in both places: here it is the integer 0, there it becomes a
// null settings pointer.
ENERGYPAR* KVQ_fMRIProcessing::Task_stateActivity(DCMIOBAENCODEPAR* encoding, int n, int steps, float* stimulus,
                                                  MLREGPAR* model, int drivenRegion) {
    return Forward(this, kNoEnergies, [&](QZ_fMRIProcessing& q) {
        return q.Task_stateActivity(encoding, n, steps, stimulus, model, drivenRegion);
    });
}

ENERGYPAR* KVQ_fMRIProcessing::BTask_stateActivity(DCMIOBAENCODEPAR* encoding, int n, int steps, float* stimulus,
                                                   MLREGPAR* model, ACTIVFENERGYPAR* settings) {
    return Forward(this, kNoEnergies, [&](QZ_fMRIProcessing& q) {
        return q.BTask_stateActivity(encoding, n, steps, stimulus, model, settings);
    });
}

ENERGYPAR* KVQ_fMRIProcessing::LAuTask_stateActivity(DCMIOBAENCODEPAR* encoding, int n, int steps, float* stimulus,
                                                     MLREGPAR* model, ACTIVFENERGYPAR* settings) {
    return Forward(this, kNoEnergies, [&](QZ_fMRIProcessing& q) {
        return q.LAuTask_stateActivity(encoding, n, steps, stimulus, model, settings);
    });
}

ENERGYPAR* KVQ_fMRIProcessing::RAuTask_stateActivity(DCMIOBAENCODEPAR* encoding, int n, int steps, float* stimulus,
                                                     MLREGPAR* model, ACTIVFENERGYPAR* settings) {
    return Forward(this, kNoEnergies, [&](QZ_fMRIProcessing& q) {
        return q.RAuTask_stateActivity(encoding, n, steps, stimulus, model, settings);
    });
}

// Runs a rest phase without stimulus and a task phase with it, each from a freshly reset activity,
// so neither depends on the other. The region count, step count and task regions come from the
// regions record, and encoding is not read. If settings has nFullStim other than 1 and
// nReducedStim equal to 1, task regions 60 to 63 are driven at 0.3435 of the stimulus: region 61
// gets 0.3435 and region 70 gets 1.0. Null settings are refused with a message.
ENERGYPAR* KVQ_fMRIProcessing::MultiTask_Activity(DCMIOBAENCODEPAR* encoding, BAPAR* regions, float* stimulus,
                                                  MLREGPAR* model, ACTIVFENERGYPAR* settings) {
    return Forward(this, kNoEnergies, [&](QZ_fMRIProcessing& q) {
        return q.MultiTask_Activity(encoding, regions, stimulus, model, settings);
    });
}

// Simulates regions->nSubjects subjects and compares their energies with a paired test, whose
// value per region ends up in dbActivation. The activity is reset once, before the first subject,
// so each later subject starts from where the one before it stopped and the order of subjects
// matters. The call writes the subject count into settings->nGrpSize[0], which a caller reusing
// the settings must expect. Fewer than 1 subject is refused.
ENERGYPAR* KVQ_fMRIProcessing::SubjectTask_Activity(DCMIOBAENCODEPAR* encoding, BAPAR* regions, float* stimulus,
                                                    MLREGPAR* model, CORRECTPAR* settings) {
    return Forward(this, kNoEnergies, [&](QZ_fMRIProcessing& q) {
        return q.SubjectTask_Activity(encoding, regions, stimulus, model, settings);
    });
}

// Runs the same simulation as SubjectTask_Activity and differs only in using a two-sample test.
// Both, like MultiTask_Activity, return the pEnergyPar buffer, which each call renews, so an
// earlier result must be copied before the next call.
ENERGYPAR* KVQ_fMRIProcessing::SingleSubTask_Activity(DCMIOBAENCODEPAR* encoding, BAPAR* regions, float* stimulus,
                                                      MLREGPAR* model, CORRECTPAR* settings) {
    return Forward(this, kNoEnergies, [&](QZ_fMRIProcessing& q) {
        return q.SingleSubTask_Activity(encoding, regions, stimulus, model, settings);
    });
}

// The cast gives the null its pointer type on the spot, doing the job of the named constants used
// further up.
COMPLEX* KVQ_fMRIProcessing::BAValFreqDomain(nifti_image* image, BAMASKPAR* masks, int T) {
    return Forward(this, static_cast<COMPLEX*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.BAValFreqDomain(image, masks, T); });
}

// T and R are both int, so swapped arguments would compile without a warning; the order must stay
// the same in the lambda.
COMPLEX* KVQ_fMRIProcessing::AALValFreqDomain(nifti_image* image, BAMASKPAR* masks, int T, int R) {
    return Forward(this, static_cast<COMPLEX*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.AALValFreqDomain(image, masks, T, R); });
}

// Label r takes its colour from values[r * stride - 2], the last column but one of row r - 1: with
// stride 3, label 5 reads index 13, which is column 1 of row 4. The table's length is not passed,
// so the caller must supply a row for every label that occurs. A value of 3 gives 3 * 255 / 6 =
// 127.5, cut to 127, so the voxel is (255, 127, 0). The returned image is the object's own
// pFusionImage, and the next call overwrites it.
nifti_image* KVQ_fMRIProcessing::NImFusion(float* values, int stride, nifti_image* anatomy, nifti_image* labels) {
    return Forward(this, static_cast<nifti_image*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.NImFusion(values, stride, anatomy, labels); });
}

DCMREGPAR* KVQ_fMRIProcessing::ObtainDCMFDomainREGPar(int n, BAMASKPAR* masks, nifti_image* image,
                                                      DCMIOBAENCODEPAR* lists) {
    return Forward(this, static_cast<DCMREGPAR*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.ObtainDCMFDomainREGPar(n, masks, image, lists); });
}

DCMREGPAR* KVQ_fMRIProcessing::NewDCMFDomainREGPar(int n, BAMASKPAR* masks, nifti_image* image,
                                                   DCMIOBAENCODEPAR* lists) {
    return Forward(this, static_cast<DCMREGPAR*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.NewDCMFDomainREGPar(n, masks, image, lists); });
}

DCMREGPAR* KVQ_fMRIProcessing::ObtainDCMREGPar(int n, BAMASKPAR* masks, nifti_image* image, DCMIOBAENCODEPAR* lists) {
    return Forward(this, static_cast<DCMREGPAR*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.ObtainDCMREGPar(n, masks, image, lists); });
}

// Despite its name, unused is still passed on, so its place in the argument list has to be kept.
double* KVQ_fMRIProcessing::ObtainFreqEnergy(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, int n, int unused,
                                             DCMREGPAR* regs, complex_double* stimulus, int r) {
    return Forward(this, static_cast<double*>(nullptr), [&](QZ_fMRIProcessing& q) {
        return q.ObtainFreqEnergy(lists, spectra, n, unused, regs, stimulus, r);
    });
}

ENERGYPAR* KVQ_fMRIProcessing::NewActivFreqEnergy(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, int n, int unused,
                                                  DCMREGPAR* regs, complex_double* stimulus, int r) {
    return Forward(this, static_cast<ENERGYPAR*>(nullptr), [&](QZ_fMRIProcessing& q) {
        return q.NewActivFreqEnergy(lists, spectra, n, unused, regs, stimulus, r);
    });
}

ENERGYPAR* KVQ_fMRIProcessing::VirtualTaskActivation(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, int n, int unused,
                                                     DCMREGPAR* regs, complex_double* stimulus, int r) {
    return Forward(this, static_cast<ENERGYPAR*>(nullptr), [&](QZ_fMRIProcessing& q) {
        return q.VirtualTaskActivation(lists, spectra, n, unused, regs, stimulus, r);
    });
}

// The fourth argument is steps here, where the neighbouring methods with the same leading
// arguments have unused, so a call copied from one of them needs a real value in that place.
ENERGYPAR* KVQ_fMRIProcessing::ErrTestVirtualActiv(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, int n, int steps,
                                                   DCMREGPAR* regs, complex_double* stimulus, int r, int watched,
                                                   float** series) {
    return Forward(this, static_cast<ENERGYPAR*>(nullptr), [&](QZ_fMRIProcessing& q) {
        return q.ErrTestVirtualActiv(lists, spectra, n, steps, regs, stimulus, r, watched, series);
    });
}

ENERGYPAR* KVQ_fMRIProcessing::LAudActivFEnergy(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, int n, int unused,
                                                DCMREGPAR* regs, complex_double* stimulus, int r) {
    return Forward(this, static_cast<ENERGYPAR*>(nullptr), [&](QZ_fMRIProcessing& q) {
        return q.LAudActivFEnergy(lists, spectra, n, unused, regs, stimulus, r);
    });
}

ENERGYPAR* KVQ_fMRIProcessing::RAudActivFEnergy(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, int n, int unused,
                                                DCMREGPAR* regs, complex_double* stimulus, int r) {
    return Forward(this, static_cast<ENERGYPAR*>(nullptr), [&](QZ_fMRIProcessing& q) {
        return q.RAudActivFEnergy(lists, spectra, n, unused, regs, stimulus, r);
    });
}

// This and the two LDeaf and RDeaf methods take a settings record in place of the separate n and
// r, and regs follows spectra directly.
ENERGYPAR* KVQ_fMRIProcessing::BActivFEnergy(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, DCMREGPAR* regs,
                                             complex_double* stimulus, ACTIVFENERGYPAR* settings) {
    return Forward(this, static_cast<ENERGYPAR*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.BActivFEnergy(lists, spectra, regs, stimulus, settings); });
}

ENERGYPAR* KVQ_fMRIProcessing::LDeafActivFEnergy(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, DCMREGPAR* regs,
                                                 complex_double* stimulus, ACTIVFENERGYPAR* settings) {
    return Forward(this, static_cast<ENERGYPAR*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.LDeafActivFEnergy(lists, spectra, regs, stimulus, settings); });
}

ENERGYPAR* KVQ_fMRIProcessing::RDeafActivFEnergy(DCMIOBAENCODEPAR* lists, COMPLEX* spectra, DCMREGPAR* regs,
                                                 complex_double* stimulus, ACTIVFENERGYPAR* settings) {
    return Forward(this, static_cast<ENERGYPAR*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.RDeafActivFEnergy(lists, spectra, regs, stimulus, settings); });
}

complex_double* KVQ_fMRIProcessing::ObtainInputFreqSignal() {
    return Forward(this, static_cast<complex_double*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.ObtainInputFreqSignal(); });
}

complex_double* KVQ_fMRIProcessing::ObtainVisualInputFSignal() {
    return Forward(this, static_cast<complex_double*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.ObtainVisualInputFSignal(); });
}

// count is captured as a reference to the caller's variable, so a value assigned to it inside the
// forwarded call reaches the caller. Nothing in this method sets it, so the caller should give it
// a starting value and check the returned pointer before relying on it.
float* KVQ_fMRIProcessing::ObtainVirtualSignal(int& count) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.ObtainVirtualSignal(count); });
}

float* KVQ_fMRIProcessing::ObtainVisualSignal(int& count) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.ObtainVisualSignal(count); });
}

// volumes and subject are neighbouring ints, so exchanging them would still compile; keep this
// order in the forwarded call.
nifti_image* KVQ_fMRIProcessing::SyntheticfMRIDataGeneration(nifti_image* templ, nifti_image* labels, int volumes,
                                                             int subject) {
    return Forward(this, static_cast<nifti_image*>(nullptr), [&](QZ_fMRIProcessing& q) {
        return q.SyntheticfMRIDataGeneration(templ, labels, volumes, subject);
    });
}
