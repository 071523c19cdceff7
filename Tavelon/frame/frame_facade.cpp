// The facade's life cycle and its frame methods.
#include "QZ_fMRIProcessing.h"
#include "frame/facade_forward.h"
#include "tavelon/KVQ_fMRIProcessing.h"

// Owns the implementation object for the facade's whole life and passes the frame calls to it. The
// initialising calls run through the gate and exception handling of Forward or ForwardVoid, while
// the sink, memory and job calls reach the object directly.
KVQ_fMRIProcessing::KVQ_fMRIProcessing() : m_pImpl(new QZ_fMRIProcessing) {}

KVQ_fMRIProcessing::~KVQ_fMRIProcessing() {
    delete m_pImpl;
    m_pImpl = nullptr;
}

int KVQ_fMRIProcessing::fMRIProcessingInitialize(int nTime) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.fMRIProcessingInitialize(nTime); });
}

int KVQ_fMRIProcessing::Uninitialize() {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.Uninitialize(); });
}

void KVQ_fMRIProcessing::TTAbleInitialize() {
    ForwardVoid(this, [&](QZ_fMRIProcessing& q) { q.TTAbleInitialize(); });
}

void KVQ_fMRIProcessing::SetMessageSink(MessageSink* sink) { m_pImpl->SetMessageSink(sink); }
MessageSink* KVQ_fMRIProcessing::MessageSinkInUse() const { return m_pImpl->MessageSinkInUse(); }
// Forward clears this record as it admits a call, so a call turned away as busy leaves the earlier
// answer standing.
bool KVQ_fMRIProcessing::LastCallRanOutOfMemory() const { return m_pImpl->RanOutOfMemory(); }

int KVQ_fMRIProcessing::BeginJob() {
    if (m_pImpl->Gate().BeginJob()) return 1;
    m_pImpl->ShowMessage(kBusyMessage);
    return 0;
}

void KVQ_fMRIProcessing::EndJob() { m_pImpl->Gate().EndJob(); }
