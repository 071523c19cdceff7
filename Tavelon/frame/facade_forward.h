#pragma once
// The facade's forwarding helper: runs one implementation call behind the object's job gate. It is
// also the boundary where an exception stops: a call that runs out of memory (or throws anything
// else) gives one message naming the method's work ("Not enough memory to fit the covariate
// regression.", facade_work.h), and the failed result; the object stays usable. A stop
// (velmoran_common/run_stop.h) gives "The run was stopped.", the failure a caller's sink takes as
// the call's; the batch frame tells the stop from a subject's failure by the stop request itself.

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

// The one message of a call an exception stopped; running out of memory is shown as such.
inline void ShowCallFailure(QZ_fMRIProcessing& impl, const std::exception_ptr& failure, const std::source_location& where) {
    const std::string text = FailureMessageText(failure, FacadeCallName(where));
    if (FailureIsMemoryShortage(failure)) impl.ShowMemoryShortage(text, MessageSeverity::Error);
    else impl.ShowMessage(text, MessageSeverity::Error);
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
    impl.ForgetMemoryShortage();
    try {
        return call(impl);
    } catch (...) {
        ShowCallFailure(impl, std::current_exception(), where);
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
    impl.ForgetMemoryShortage();
    try {
        call(impl);
    } catch (...) {
        ShowCallFailure(impl, std::current_exception(), where);
    }
}
