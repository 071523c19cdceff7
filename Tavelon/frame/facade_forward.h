#pragma once
// The facade's forwarding helper: runs one implementation call behind the object's job gate.

#include "QZ_fMRIProcessing.h"
#include "tavelon/KVQ_fMRIProcessing.h"

#include <type_traits>

inline constexpr const char* kBusyMessage = "The processing library is busy with another job.";

// Calls call(impl) when the gate lets the call in; otherwise shows the busy message and returns
// `refused`.
template <typename Result, typename Call>
Result Forward(const KVQ_fMRIProcessing* facade, Result refused, Call&& call) {
    QZ_fMRIProcessing& impl = *facade->Implementation();
    CallGuard guard(impl.Gate());
    if (!guard.Entered()) {
        impl.ShowMessage(kBusyMessage);
        return refused;
    }
    return call(impl);
}

// The same for methods without a result.
template <typename Call>
void ForwardVoid(const KVQ_fMRIProcessing* facade, Call&& call) {
    QZ_fMRIProcessing& impl = *facade->Implementation();
    CallGuard guard(impl.Gate());
    if (!guard.Entered()) {
        impl.ShowMessage(kBusyMessage);
        return;
    }
    call(impl);
}
