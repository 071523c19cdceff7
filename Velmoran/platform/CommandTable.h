#pragma once
// CommandTable: the one table from command id to handler. Menu items, accelerators and the command
// runner (`velmoran --command ID`) all dispatch through it, so a command runs the same way whoever
// picks it.
//
// Several objects may handle the same id; a pick goes to the first of them in the order the view,
// the document, the main window, the application, as the menu of a document/view program routes it
// (the view's 3D-to-4D job wins over the document's handler of the same id). A command that is not
// built has no entry: its menu item stays disabled and the runner reports it unavailable.
//
// Dispatch is also the commands' exception boundary on the window thread: a handler that throws
// (memory running out included) ends with one message through the prompts, "Not enough memory to
// <what the command does>." or "Could not <what the command does>: <reason>.", and the program goes
// on with the next command. A run asked to stop (RunStopped, velmoran_common/run_stop.h) fails the
// command without a message. (A job's own thread has its boundary in JobThread.)

#include <QString>

#include <functional>
#include <map>

class JobTracker;
class UserPrompts;

// Who handles an id, in routing order.
enum class CommandTarget : int { View = 0, Document = 1, MainFrame = 2, Application = 3 };

// Whether a command may run while a job runs. Commands that only show or print what is on screen
// may; everything else would meet a job on the same images and library objects, so it is refused.
enum class WhileJobRuns : int { Refused, Allowed };

enum class DispatchResult : int {
    Ran,           // the handler ran
    NotAvailable,  // no handler for the id
    Refused,       // a job runs; "Another job is running; wait until it has finished." was shown
    Failed,        // the handler threw; its failure message was shown
};

class CommandTable {
public:
    CommandTable(JobTracker& jobs, UserPrompts& prompts) : m_jobs(jobs), m_prompts(prompts) {}

    // Adds (or replaces) the handler of id for one target. `whatItDoes` is a short verb phrase that
    // names the command in its failure message: "open an image" gives "Not enough memory to open an
    // image.".
    void Add(CommandTarget target, int id, const QString& whatItDoes, std::function<void()> handler,
             WhileJobRuns whileJobRuns = WhileJobRuns::Refused);
    // The same for a handler not given a description: its failure message names it by its id
    // ("carry out command 32893").
    void Add(CommandTarget target, int id, std::function<void()> handler,
             WhileJobRuns whileJobRuns = WhileJobRuns::Refused);

    bool Has(int id) const { return m_entries.count(id) > 0; }
    // Runs the first handler of id in routing order, unless a job runs and the command is refused.
    DispatchResult Dispatch(int id);

    // Commands refused and commands that failed so far (the runner's exit status counts them).
    int RefusedCount() const { return m_refused; }
    int FailedCount() const { return m_failed; }

    // Told about every id that gains its first handler (the main window enables its menu item).
    std::function<void(int id)> onFirstHandler;

private:
    struct Handler {
        std::function<void()> run;
        QString whatItDoes;
        WhileJobRuns whileJobRuns = WhileJobRuns::Refused;
    };

    JobTracker& m_jobs;
    UserPrompts& m_prompts;
    // id -> target -> handler; a map of targets keeps them in routing order.
    std::map<int, std::map<CommandTarget, Handler>> m_entries;
    int m_refused = 0;
    int m_failed = 0;
};

// The message of a command refused while a job runs.
inline const QString kAnotherJobIsRunning = QStringLiteral("Another job is running; wait until it has finished.");
