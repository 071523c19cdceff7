#include "platform/CommandTable.h"

#include "platform/JobTracker.h"
#include "platform/UserPrompts.h"

#include <utility>

void CommandTable::Add(CommandTarget target, int id, std::function<void()> handler, WhileJobRuns whileJobRuns) {
    const bool first = m_entries.count(id) == 0;
    m_entries[id][target] = Handler{std::move(handler), whileJobRuns};
    if (first && onFirstHandler) onFirstHandler(id);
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
    handler.run();
    return DispatchResult::Ran;
}
