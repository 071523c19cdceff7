// The implementation object's construction, destruction and the initialise / uninitialise protocol.
#include "QZ_fMRIProcessing.h"

#include "parvane/KVQ_NIFTI_IO.h"


QZ_fMRIProcessing::QZ_fMRIProcessing() : pNiftiIO(new KVQ_NIFTI_IO) {}

QZ_fMRIProcessing::~QZ_fMRIProcessing() {
    // The buffers release themselves; the images and the tables with per-element lists are released
    // here. The NIfTI object goes last.
    FreeNiftiImage(pFusionImage);
    pFusionImage = nullptr;
    FreeNiftiImage(pSyntheticImage);
    pSyntheticImage = nullptr;
    ReleaseSpectrumTable(pBASpectra, nBASpectraElements);
    FreeNiftiImage(pRegressImage);
    pRegressImage = nullptr;
    FreeNiftiImage(pDetrendImage);
    pDetrendImage = nullptr;
    FreeNiftiImage(pNormImage);
    pNormImage = nullptr;
    ReleaseRegionTable(pAALMask, nAALMaskElements);
    ReleaseRegionTable(pBAMask, nBAMaskElements);
    FreeNiftiImage(p4DImage);
    p4DImage = nullptr;
    delete pNiftiIO;
    pNiftiIO = nullptr;
}

int QZ_fMRIProcessing::fMRIProcessingInitialize(int nTime) {
    nTimePoints = nTime;
    return 1;
}

int QZ_fMRIProcessing::Uninitialize() {
    FreeNiftiImage(p4DImage);
    p4DImage = nullptr;
    n4DImageBytes = 0;
    return 1;
}

void QZ_fMRIProcessing::FreeAALInfo(int n) {
    // A table made for n regions has n + 1 elements. The count stored with the table is what was
    // made, so it decides: a region count that disagrees neither leaks nor walks past the table.
    static_cast<void>(n);
    ReleaseRegionTable(pAALMask, nAALMaskElements);
}

void QZ_fMRIProcessing::ShowMessage(const std::string& text, MessageSeverity severity) {
    ShowMessageThrough(pMessageSink, text, severity);
}

void QZ_fMRIProcessing::ShowMemoryShortage(const std::string& text, MessageSeverity severity) {
    m_ranOutOfMemory = true;  // before the message: its sink may ask
    ShowMessageThrough(pMessageSink, text, severity);
}

void ReleaseRegionTable(BAMASKPAR*& table, int& elements) {
    if (table != nullptr) {
        for (int i = 0; i < elements; ++i) {
            delete[] table[i].pstVoxels;
            table[i].pstVoxels = nullptr;
        }
        delete[] table;
    }
    table = nullptr;
    elements = 0;
}

void ReleaseSpectrumTable(COMPLEX*& table, int& elements) {
    if (table != nullptr) {
        for (int i = 0; i < elements; ++i) {
            delete[] table[i].pstSpectrum;
            table[i].pstSpectrum = nullptr;
        }
        delete[] table;
    }
    table = nullptr;
    elements = 0;
}
