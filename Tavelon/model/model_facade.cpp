// The facade's network-model methods.
#include "tavelon/KVQ_fMRIProcessing.h"
#include "QZ_fMRIProcessing.h"
#include "frame/facade_forward.h"

namespace {
DCMIOBAENCODEPAR* const kNoLists = nullptr;
MLREGPAR* const kNoModel = nullptr;
}  // namespace

DCMIOBAENCODEPAR* KVQ_fMRIProcessing::SingleIOBAEncodePar(int n, PBCONNPR* synchronous, PBCONNPR* asynchronous,
                                                          int type, CORRECTPAR* settings) {
    return Forward(this, kNoLists, [&](QZ_fMRIProcessing& q) {
        return q.SingleIOBAEncodePar(n, synchronous, asynchronous, type, settings);
    });
}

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

int KVQ_fMRIProcessing::MLRParToPbConnMatrixNew(int n, int blocks, PBCONNPR* matrices, MLREGPAR* records) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.MLRParToPbConnMatrixNew(n, blocks, matrices, records); });
}

int KVQ_fMRIProcessing::MLRParToPbConnMatrix(int n, int blocks, PBCONNPR* matrices, MLREGPAR* records, int selector) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) {
        return q.MLRParToPbConnMatrix(n, blocks, matrices, records, selector);
    });
}
