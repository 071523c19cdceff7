// The structure-function summaries of KVQ_DTIProcessing (structure_function.h).
#include "ostrel/KVQ_DTIProcessing.h"

#include "graph/structure_function.h"

#include <exception>

// Turns a functional matrix, fibre counts and distances into a structure-function summary and
// hands it out as a RATIOPAR record. The entry points at the end differ only in the pair selection
// and correlation they pass to Summarise, which does the work. The record borrows its arrays from
// summary_, so a later call or uninitialising ends the life of an earlier result.
int KVQ_DTIProcessing::fMRIandDTIInfInitialize() {
    summaryRecord_ = RATIOPAR{};
    return 1;
}

int KVQ_DTIProcessing::fMRIandDTIInfUninitialize() {
    // This frees the arrays the record points into, so the record is cleared with it.
    summary_.reset();
    summaryRecord_ = RATIOPAR{};
    return 1;
}

// Returns 1 with *out at the member record, or 0 with *out null. The object keeps ownership of the
// record; out itself may be null.
int KVQ_DTIProcessing::Summarise(const float* fc, const int* fibres, const float* distances, int m, int pairs,
                                 int spearman, RATIOPAR** out) {
    if (out) *out = nullptr;
    // Cleared before the work starts, because the call below refills the same *summary_ the old
    // pointers refer to, and a refusal must not leave them behind.
    summaryRecord_ = RATIOPAR{};
    try {
        // Created on first use and then reused; inside the try, so a failed allocation also ends
        // as a refusal.
        if (!summary_) summary_ = std::make_unique<ostrel::StructureFunctionSummary>();
        std::string why;
        if (!ostrel::SummariseStructureFunction(
                fc, fibres, distances, m, static_cast<ostrel::SummaryPairs>(pairs),
                spearman ? ostrel::SummaryCorrelation::Spearman : ostrel::SummaryCorrelation::Pearson, *summary_, why)) {
            Refuse("No structure-function summary was made: " + why + ".");
            return 0;
        }
    } catch (...) {
        Refuse(FailureMessageText(std::current_exception(), "make the structure-function summary"));
        return 0;
    }
    ostrel::StructureFunctionSummary& s = *summary_;
    summaryRecord_.nNum1 = static_cast<int32_t>(s.connectedByDistance.size());
    summaryRecord_.nNum2 = static_cast<int32_t>(s.fcByFibres.size());
    summaryRecord_.fValue1 = s.fcFibreCorrelation;
    summaryRecord_.fValue2 = s.fcDistanceCorrelation;
    summaryRecord_.fValue3 = s.connectedMeanFc;
    summaryRecord_.fValue4 = s.connectedFraction;
    // Nothing is copied: these pointers hold only while the vectors in summary_ stay unchanged.
    summaryRecord_.pfArray1 = s.connectedByDistance.data();
    summaryRecord_.pfArray2 = s.fcByFibres.data();
    summaryRecord_.pfArray3 = s.unconnectedByDistance.data();
    summaryRecord_.pfArray4 = s.distanceByFibres.data();
    if (out) *out = &summaryRecord_;
    return 1;
}

int KVQ_DTIProcessing::ObtainfMRIandDTIInfo(const float* fc, const int* fibres, const float* distances, int m,
                                            RATIOPAR** out) {
    return Summarise(fc, fibres, distances, m, static_cast<int>(ostrel::SummaryPairs::All), 0, out);
}

int KVQ_DTIProcessing::ObtainGlobalfMRIandDTIConnInfo(const float* fc, const int* fibres, const float* distances,
                                                      int m, RATIOPAR** out) {
    // Passes the same arguments as ObtainfMRIandDTIInfo, so both give the same result.
    return Summarise(fc, fibres, distances, m, static_cast<int>(ostrel::SummaryPairs::All), 0, out);
}

int KVQ_DTIProcessing::GlobalfMRIandDTIConnInfoNew(const float* fc, const int* fibres, const float* distances, int m,
                                                   RATIOPAR** out) {
    // The 1 selects Spearman; the other entry points pass 0 for Pearson.
    return Summarise(fc, fibres, distances, m, static_cast<int>(ostrel::SummaryPairs::All), 1, out);
}

int KVQ_DTIProcessing::GlobalfMRIandDTIConnInfoIntra(const float* fc, const int* fibres, const float* distances,
                                                     int m, RATIOPAR** out) {
    return Summarise(fc, fibres, distances, m, static_cast<int>(ostrel::SummaryPairs::WithinHemisphere), 0, out);
}

int KVQ_DTIProcessing::GlobalfMRIandDTIConnInfoInter(const float* fc, const int* fibres, const float* distances,
                                                     int m, RATIOPAR** out) {
    return Summarise(fc, fibres, distances, m, static_cast<int>(ostrel::SummaryPairs::AcrossHemispheres), 0, out);
}
