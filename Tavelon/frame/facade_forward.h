#pragma once
// The facade's forwarding helper: runs one implementation call behind the object's job gate. It is
// also the boundary where an exception stops: a call that runs out of memory (or throws anything
// else) gives one message naming the method's work ("Not enough memory to fit the covariate
// regression.", facade_work.h), and the failed result; the object stays usable.

#include "QZ_fMRIProcessing.h"
#include "frame/facade_work.h"
#include "tavelon/KVQ_fMRIProcessing.h"

#include <exception>
#include <source_location>
#include <string>
#include <string_view>

inline constexpr const char* kBusyMessage = "The processing library is busy with another job.";

// "band-pass filter the series" from the facade method's signature, for the failure message.
inline std::string FacadeCallName(const std::source_location& where) {
    std::string_view name = where.function_name();
    const size_t open = name.find('(');
    if (open != std::string_view::npos) name = name.substr(0, open);
    const size_t scope = name.rfind("::");
    if (scope != std::string_view::npos) name = name.substr(scope + 2);
    return FacadeWork(name);
}

// Calls call(impl) when the gate lets the call in; otherwise shows the busy message and returns
// `refused`. An exception from the call shows its message and returns `refused`.
template <typename Result, typename Call>
Result Forward(const KVQ_fMRIProcessing* facade, Result refused, Call&& call,
               const std::source_location where = std::source_location::current()) {
    QZ_fMRIProcessing& impl = *facade->Implementation();
    CallGuard guard(impl.Gate());
    if (!guard.Entered()) {
        impl.ShowMessage(kBusyMessage);
        return refused;
    }
    try {
        return call(impl);
    } catch (...) {
        impl.ShowMessage(FailureMessageText(std::current_exception(), FacadeCallName(where)), MessageSeverity::Error);
        return refused;
    }
}

// The same for methods without a result.
template <typename Call>
void ForwardVoid(const KVQ_fMRIProcessing* facade, Call&& call,
                 const std::source_location where = std::source_location::current()) {
    QZ_fMRIProcessing& impl = *facade->Implementation();
    CallGuard guard(impl.Gate());
    if (!guard.Entered()) {
        impl.ShowMessage(kBusyMessage);
        return;
    }
    try {
        call(impl);
    } catch (...) {
        impl.ShowMessage(FailureMessageText(std::current_exception(), FacadeCallName(where)), MessageSeverity::Error);
    }
}
