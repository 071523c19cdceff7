#include "platform/CommandTable.h"

#include "platform/JobTracker.h"
#include "platform/UserPrompts.h"

#include "velmoran_common/run_stop.h"

#include <exception>
#include <utility>

void CommandTable::Add(CommandTarget target, int id, const QString& whatItDoes, std::function<void()> handler,
                       WhileJobRuns whileJobRuns) {
    const bool first = m_entries.count(id) == 0;
    m_entries[id][target] = Handler{std::move(handler), whatItDoes, whileJobRuns};
    if (first && onFirstHandler) onFirstHandler(id);
}

void CommandTable::Add(CommandTarget target, int id, std::function<void()> handler, WhileJobRuns whileJobRuns) {
    Add(target, id, QStringLiteral("carry out command %1").arg(id), std::move(handler), whileJobRuns);
}

DispatchResult CommandTable::Dispatch(int id) {
    const auto entry = m_entries.find(id);
    if (entry == m_entries.end() || entry->second.empty()) return DispatchResult::NotAvailable;
    // Copied: a handler may add commands (a dialog registering its own) while it runs.
    const Handler handler = entry->second.begin()->second;
    if (handler.whileJobRuns == WhileJobRuns::Refused && !m_jobs.IsIdle()) {
        ++m_refused;
        m_prompts.ShowMessage(kAnotherJobIsRunning);
        return DispatchResult::Refused;
    }
    // Nothing a command throws may leave through the event loop, which would end the program: the
    // failure becomes the command's message, and the window and its document stay as the handler
    // left them for the next command.
    std::exception_ptr failure;
    try {
        handler.run();
    } catch (const RunStopped&) {
        ++m_failed;  // the run was asked to stop; it says so itself
        return DispatchResult::Failed;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) return DispatchResult::Ran;
    ++m_failed;
    m_prompts.ShowMessage(QString::fromStdString(FailureMessageText(failure, handler.whatItDoes.toStdString())),
                          MessageSeverity::Error);
    return DispatchResult::Failed;
}
