#include "batch/BatchJob.h"

#include "core/fixedfolders/FixedFolderHold.h"
#include "core/StudyFolders.h"
#include "core/SubjectInputs.h"
#include "core/TestExitSteps.h"
#include "platform/CommandTable.h"
#include "platform/JobTracker.h"
#include "platform/OwedNotes.h"
#include "platform/PathBytes.h"
#include "platform/UserPrompts.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/data_root.h"
#include "velmoran_common/folder_listing.h"
#include "velmoran_common/run_stop.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <utility>

namespace {

// Why an entry that is there (a file, a folder, or a link, whatever it points to) cannot be read;
// empty when it can, and for a name with nothing behind it, which the listing or the step judges.
std::string PresentButUnreadable(const std::filesystem::path& entry) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(entry, ec))) return {};
    return UnreadableReason(entry);
}

// "3 subjects", "1 subject": the noun follows the count.
std::string Counted(int count, const QString& itemsNoun) {
    QString noun = itemsNoun;
    if (count == 1 && noun.endsWith(u's')) noun.chop(1);
    return std::to_string(count) + " " + noun.toStdString();
}

// What a run that writes fixed folders and ended before it completed tells: "1 of 3 subjects were
// written to <folder> before the run ended; the other 2 still hold the earlier run's results. ...".
// A subject not written holds an earlier run's results when its output folder is there.
std::string UnfinishedRunNote(const std::vector<std::filesystem::path>& folders, const std::vector<BatchItem>& items,
                              const std::vector<char>& written, const QString& itemsNoun) {
    std::string where;
    for (const std::filesystem::path& folder : folders) where += (where.empty() ? "" : " and ") + folder.string();
    int writtenCount = 0, withEarlier = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (written[i] != 0) {
            ++writtenCount;
            continue;
        }
        const bool earlier = std::any_of(folders.begin(), folders.end(), [&](const std::filesystem::path& folder) {
            std::error_code ec;
            const auto there = [&](const std::string& name) {
                return std::filesystem::exists(std::filesystem::symlink_status(folder / name, ec));
            };
            return there(SubjectOutputName(items[i].path)) || there(items[i].path.filename().string());
        });
        if (earlier) ++withEarlier;
    }
    const int count = static_cast<int>(items.size());
    const int others = count - writtenCount;
    std::string note = std::to_string(writtenCount) + " of " + Counted(count, itemsNoun) + " were written to " + where +
                       " before the run ended";
    const auto hold = [](int n) { return n == 1 ? " still holds" : " still hold"; };
    const auto have = [](int n) { return n == 1 ? " has" : " have"; };
    const std::string theOthers = others == 1 ? "the other one" : "the other " + std::to_string(others);
    if (others == 0)
        note += ".";
    else if (withEarlier == others)
        note += "; " + theOthers + hold(others) + " the earlier run's results.";
    else if (withEarlier == 0)
        note += "; " + theOthers + have(others) + " no results there.";
    else
        note += "; of the other " + std::to_string(others) + ", " + std::to_string(withEarlier) + hold(withEarlier) +
                " the earlier run's results and " + std::to_string(others - withEarlier) + have(others - withEarlier) +
                " none there.";
    return note + " Run it again: until it completes, no run reads " + where + ".";
}

// What a run that writes fixed folders and ended before its first subject, having moved nothing out
// of them, tells: they are as they were before it.
std::string UnchangedNote(const std::vector<std::filesystem::path>& folders) {
    std::string where;
    for (const std::filesystem::path& folder : folders) where += (where.empty() ? "" : " and ") + folder.string();
    const bool one = folders.size() == 1;
    return "No subject was written to " + where + " before the run ended, and nothing was moved out of " +
           (one ? "it: it is as it was" : "them: they are as they were") + " before the run.";
}

// The subjects a run writes into fixed folders, counted in their lock files as each is written
// (FixedFolderHold::MarkUnfinished) until the run completes. A run that ends before (stopped,
// failed, or by an exception) leaves its mark and, in `note`, how many it wrote; until the run
// ends that note is owed (platform/OwedNotes.h), for a run that ends without its job. One that
// began writing no subject and moved nothing out changed nothing a reader could take: the folders
// get back the mark they had. (A subject whose write began may be in place uncounted: a second
// writer's, when the first one failed.)
class WrittenSubjects {
public:
    WrittenSubjects(FixedFolderHold& hold, const std::vector<std::filesystem::path>& folders,
                    const std::vector<BatchItem>& items, const QString& what, const QString& itemsNoun,
                    const std::atomic<bool>& writeBegan, std::string& note)
        : m_hold(hold), m_folders(folders), m_items(items), m_what(what.toStdString()), m_noun(itemsNoun),
          m_writeBegan(writeBegan), m_written(items.size(), 0), m_note(note) {}
    // Marks the folders before the first item. Empty when marked; otherwise why a lock file could
    // not be written: the run may not write a subject its folders would not show unfinished.
    std::string Begin() {
        if (m_folders.empty()) return {};
        Owe();
        return m_hold.MarkUnfinished(m_what, 0, static_cast<int>(m_items.size()));
    }
    // After item `index` ended, written or skipped. Items end one at a time. A count that cannot be
    // written leaves the mark with the count before it: still unfinished, so no reader takes the folder.
    void Ended(int index, bool written) {
        if (!written || m_folders.empty()) return;
        m_written[static_cast<size_t>(index)] = 1;
        ++m_count;
        static_cast<void>(m_hold.MarkUnfinished(m_what, m_count, static_cast<int>(m_items.size())));
        Owe();
        EndHereWhenATestAsks(test_exit::SubjectsWritten(m_count));
    }
    void Completed() {
        // A run that wrote no subject changed nothing a reader could take: the folders keep the
        // mark they had. One whose mark could not be taken away keeps it: its readers are refused.
        if (!m_folders.empty()) static_cast<void>(m_count == 0 ? m_hold.MarkAsBeforeTheRun() : m_hold.MarkFinished());
        SetOwedNote(&m_note, {});
        m_completed = true;
    }
    ~WrittenSubjects() {
        if (m_completed || m_folders.empty()) return;
        try {
            if (m_count == 0 && !m_writeBegan && !m_hold.MovedOut() && m_hold.MarkAsBeforeTheRun().empty())
                m_note = UnchangedNote(m_folders);
            else
                m_note = UnfinishedRunNote(m_folders, m_items, m_written, m_noun);
        } catch (...) {
            // Memory ran out for the note: the lock files keep the mark all the same.
        }
    }
    WrittenSubjects(const WrittenSubjects&) = delete;
    WrittenSubjects& operator=(const WrittenSubjects&) = delete;

private:
    void Owe() { SetOwedNote(&m_note, UnfinishedRunNote(m_folders, m_items, m_written, m_noun)); }

    FixedFolderHold& m_hold;
    const std::vector<std::filesystem::path>& m_folders;
    const std::vector<BatchItem>& m_items;
    const std::string m_what;
    const QString m_noun;
    const std::atomic<bool>& m_writeBegan;
    std::vector<char> m_written;
    int m_count = 0;
    bool m_completed = false;
    std::string& m_note;
};

// "subject folder" for the items "subjects", "file" for "files": one item, in a message.
QString ItemNoun(const QString& itemsNoun) {
    QString item = itemsNoun == QStringLiteral("subjects") ? QStringLiteral("subject folder") : itemsNoun;
    if (item.endsWith(u's')) item.chop(1);
    return item;
}

// Why a run none of whose items holds what its step reads is refused before anything moves:
// "No subject folder of <folder> holds <what>: nothing was moved or written. ..."; empty when an
// item holds it (or the work asks nothing). An item that cannot be read is named with its reason.
std::string NothingToRead(const BatchWork::ItemInput& reads, const std::vector<BatchItem>& items,
                          const std::filesystem::path& folder, const QString& itemsNoun) {
    if (!reads.heldBy) return {};
    std::string unreadable;
    for (const BatchItem& item : items) {
        if (const std::string why = PresentButUnreadable(item.path); !why.empty())
            unreadable += " " + item.name + " could not be read: " + why + ".";
        else if (reads.heldBy(item))
            return {};
    }
    return "No " + ItemNoun(itemsNoun).toStdString() + " of " + folder.string() + " holds " + reads.description +
           ": nothing was moved or written." + unreadable + " Choose the folder whose " +
           ItemNoun(itemsNoun).toStdString() + "s hold what this batch reads.";
}

}  // namespace

std::vector<BatchItem> SubjectFolderItems(const std::filesystem::path& study) {
    std::vector<BatchItem> items;
    for (const FOLDERINFOPAR& folder : ListSubjectFolders(study))
        items.push_back({folder.folderPath, folder.folderPath.filename().string()});
    return items;
}

std::function<bool(JobContext&)> LeaseOnBegin(KVQ_fMRIProcessing& processing, std::function<bool(JobContext&)> then) {
    // The lease lives with the begin function, so it goes when the frame lets the work go: on the
    // worker, after end.
    auto lease = std::make_shared<std::unique_ptr<TavelonJobLease>>();
    return [lease, &processing, then = std::move(then)](JobContext& context) {
        *lease = std::make_unique<TavelonJobLease>(processing);
        if (!(*lease)->Held()) return false;  // the library has said it is busy
        return then ? then(context) : true;
    };
}

int BatchPosition(ProgressScale scale, int index, int count) {
    if (count <= 0) return 100;
    if (scale == ProgressScale::FiveToHundred) return static_cast<int>((static_cast<long long>(index + 1) * 95) / count + 5);
    return static_cast<int>((index + 1) * 100.0 / count);
}

QString FinalBatchText(const QString& finished, const QString& itemsNoun, int itemCount,
                       const std::vector<std::string>& skipped) {
    QString root = QString::fromStdString(DataRoot().string());
    if (!root.endsWith('/')) root += '/';
    QString text = finished;
    text.replace(QStringLiteral("D:\\"), root);
    if (!skipped.empty()) {
        QStringList names;
        for (const auto& item : skipped) names << QString::fromStdString(item);
        // "1 of 1 subject", "1 of 3 subjects": the noun follows the whole count.
        QString noun = itemsNoun;
        if (itemCount == 1 && noun.endsWith(u's')) noun.chop(1);
        text += QStringLiteral("\n%1 of %2 %3 skipped: %4")
                    .arg(skipped.size())
                    .arg(itemCount)
                    .arg(noun, names.join(QStringLiteral("; ")));
    }
    return text;
}

QString EmptyBatchText(const QString& itemsNoun, const std::filesystem::path& folder) {
    return QStringLiteral("No %1 in %2").arg(ItemNoun(itemsNoun), QString::fromStdString(folder.string()));
}

BatchJob::BatchJob(BatchEnvironment environment, BatchCaptions captions, QObject* parent)
    : QObject(parent),
      m_env(std::move(environment)),
      m_captions(std::move(captions)),
      m_launcher(JobWindow{m_env.prompts, m_env.jobs, m_env.progress, m_env.showProgressWindow}) {
    connect(&m_launcher, &JobLauncher::Finished, this, &BatchJob::Finished);
}

BatchJob::~BatchJob() { m_launcher.Wait(); }

bool BatchJob::Start(BatchWork work) {
    if (Running()) {
        m_env.prompts.ShowMessage(kAnotherJobIsRunning);
        return false;
    }
    const QString folder = m_env.prompts.ChooseFolder(m_captions.folderTitle);
    if (folder.isEmpty()) return false;  // cancelled: nothing starts
    return StartOn(PathBytes(folder), std::move(work));
}

bool BatchJob::StartOn(const std::filesystem::path& folder, BatchWork work) {
    if (Running()) {
        m_env.prompts.ShowMessage(kAnotherJobIsRunning);
        return false;
    }
    if ((work.outputFolders || work.writesUnderDataRoot) && RefusedForMissingDataRoot(m_env.prompts)) return false;
    m_skipped.clear();
    m_closingNote.clear();
    m_removedNote.clear();
    m_takenOutNote.clear();
    m_unfinishedNote.clear();
    m_itemCount = 0;
    m_notDone = work.notDone;

    JobOptions options;
    options.what = work.what;
    options.useProgressWindow = m_captions.useProgressWindow;
    options.rangeLo = 1;
    options.rangeHi = 100;
    options.firstPosition = 1;
    options.caption = m_captions.running;
    options.countdown = true;
    options.finish = [this](bool succeeded) { return OnWorkerFinished(succeeded); };

    std::function<std::string()> removedNote = work.removedNote;
    auto run = [this, folder, work = std::move(work)](JobContext& context) -> bool {
        context.ReportProgress(m_captions.firstPosition);
        // A folder that is not there is no empty study: it says so, before anything is held or made.
        if (std::error_code ec; !std::filesystem::exists(std::filesystem::symlink_status(folder, ec))) {
            context.ShowMessage("The folder " + folder.string() + " does not exist.", std::string(),
                                MessageSeverity::Warning);
            return false;
        }
        // A folder that cannot be listed is no empty study: it says so, with the system's reason.
        if (const std::string unreadable = PresentButUnreadable(folder); !unreadable.empty()) {
            context.ShowMessage("Could not read " + folder.string() + ": " + unreadable, std::string(),
                                MessageSeverity::Warning);
            return false;
        }
        // The fixed folders the run reads and writes, held until the job returns (after end). The
        // subjects are listed only once the hold has put them back together.
        FixedFolderRun fixedFolders{folder, {}, work.outputSubjectFoldersMadeByThePerson};
        if (work.outputFolders) fixedFolders.writtenFolders = work.outputFolders(folder);
        std::string refusal;
        const std::shared_ptr<FixedFolderHold> held = FixedFolderHold::Take(fixedFolders, refusal);
        if (!held) {
            context.ShowMessage(refusal, std::string(), MessageSeverity::Warning);  // it names any move
            return false;
        }
        KeepMovedNote(held);
        const std::vector<BatchItem> items = work.listItems ? work.listItems(folder) : std::vector<BatchItem>{};
        m_itemCount = static_cast<int>(items.size());
        if (items.empty() && !m_captions.emptyListFinishes) {
            // Nothing to work on is no completed run: the folder was not what the batch reads.
            context.ShowMessage(EmptyBatchText(m_captions.itemsNoun, folder).toStdString(), std::string(),
                                MessageSeverity::Warning);
            return false;
        }
        // A folder chosen in place of another (band-pass on DetrendCoved) is refused here: held for
        // reading, it stays as it is while it is looked at, and nothing the run writes has moved yet.
        const std::string nothingToRead = NothingToRead(work.reads, items, folder, m_captions.itemsNoun);
        if (!nothingToRead.empty()) {
            context.ShowMessage(nothingToRead, std::string(), MessageSeverity::Warning);
            return false;
        }
        std::vector<std::filesystem::path> subjects;
        for (const BatchItem& item : items) subjects.push_back(item.path);
        if (!held->ClearForStudy(subjects, refusal)) {
            context.ShowMessage(refusal, std::string(), MessageSeverity::Warning);
            m_takenOutNote.clear();  // the refusal names the moves
            return false;
        }
        KeepMovedNote(held);
        if (work.begin && !work.begin(context)) return false;
        struct EndGuard {  // end runs also when a step throws
            const std::function<void()>& end;
            ~EndGuard() {
                if (end) end();
            }
        } guard{work.end};
        // Set once an item may have written: its write stage began, or its step (which writes as it
        // goes) was called.
        std::atomic<bool> writeBegan{false};
        WrittenSubjects written(*held, fixedFolders.writtenFolders, items, work.what, m_captions.itemsNoun, writeBegan,
                                m_unfinishedNote);
        if (const std::string unmarked = written.Begin(); !unmarked.empty()) {
            context.ShowMessage(unmarked + "; no subject was written.", std::string(), MessageSeverity::Warning);
            return false;
        }
        const int count = static_cast<int>(items.size());
        const auto started = m_env.now();
        if (work.stages) {
            const auto itemEnded = [&](int i, const std::string& skipped) {
                const double seconds = std::chrono::duration<double>(m_env.now() - started).count();
                if (!skipped.empty()) m_skipped.push_back(items[static_cast<size_t>(i)].name + " (" + skipped + ")");
                written.Ended(i, skipped.empty());
                context.ReportProgress(BatchPosition(m_captions.scale, i, count));
                context.ReportRemainingSeconds(RemainingSecondsAfterWork(seconds, i + 1, count));
            };
            const auto unreadable = [](const BatchItem& item) {
                const std::string why = PresentButUnreadable(item.path);
                return why.empty() ? why : "could not be read: " + why;
            };
            BatchStages stages = work.stages;
            if (stages.write)
                stages.write = [&writeBegan, write = work.stages.write](const BatchItem& item, BatchCarry& carry) {
                    writeBegan = true;
                    return write(item, carry);
                };
            if (!RunBatchPipeline(items, stages, context, unreadable, itemEnded)) return false;
            if (work.closingNote) m_closingNote = work.closingNote();
            written.Completed();
            return true;
        }
        for (int i = 0; i < count; ++i) {
            if (RunStopRequested()) return false;  // the run was asked to stop: no further item
            const BatchItem& item = items[static_cast<size_t>(i)];
            // An entry that cannot be read is this item's failure, by name, whatever the step would make of it.
            std::string skipped = PresentButUnreadable(item.path);
            if (!skipped.empty()) {
                skipped = "could not be read: " + skipped;
            } else if (work.step) {
                EndHereWhenATestAsks(test_exit::ComputingItem(i + 1));
                writeBegan = true;
                skipped = work.step(item, context);
            }
            // An item the stop reached (a library call that met it fails) is no skipped item: the run
            // ends stopped, with what it wrote.
            if (!skipped.empty() && RunStopRequested()) return false;
            const double seconds = std::chrono::duration<double>(m_env.now() - started).count();
            if (!skipped.empty()) m_skipped.push_back(items[static_cast<size_t>(i)].name + " (" + skipped + ")");
            written.Ended(i, skipped.empty());
            context.ReportProgress(BatchPosition(m_captions.scale, i, count));
            context.ReportRemainingSeconds(RemainingSecondsAfterWork(seconds, i + 1, count));
        }
        if (work.closingNote) m_closingNote = work.closingNote();
        written.Completed();
        return true;
    };
    // What the run removed is told however it ends (a stop or a failure thrown from a step too): the
    // files are gone either way.
    auto job = [this, run = std::move(run), removedNote = std::move(removedNote)](JobContext& context) {
        const auto takeNote = [&] { m_removedNote = removedNote ? removedNote() : std::string(); };
        bool ended = false;
        try {
            ended = run(context);
        } catch (...) {
            takeNote();
            throw;
        }
        takeNote();
        return ended;
    };
    return m_launcher.Start(options, std::move(job));
}

void BatchJob::KeepMovedNote(const std::shared_ptr<FixedFolderHold>& held) {
    m_takenOutNote = held->MovedNote();
    SetOwedNote(this, m_takenOutNote, [hold = std::weak_ptr<FixedFolderHold>(held), note = m_takenOutNote] {
        if (const std::shared_ptr<FixedFolderHold> still = hold.lock()) still->MovesTold(note);
    });
}

JobOutcome BatchJob::OnWorkerFinished(bool succeeded) {
    SetOwedNote(this, {});  // told below, on this thread, before anything else could ask
    SetOwedNote(&m_unfinishedNote, {});
    const std::function<bool()> notDone = std::exchange(m_notDone, {});
    if (!succeeded) {
        // Stopped, failed or out of memory after the earlier study was moved out: the move is told all the same.
        if (!m_takenOutNote.empty()) m_env.prompts.ShowMessage(QString::fromStdString(m_takenOutNote), MessageSeverity::Warning);
        // A run that wrote some of its subjects says how many, and what the others hold, and names
        // the earlier outputs it removed before it ended.
        const std::string unfinished =
            m_unfinishedNote + (m_unfinishedNote.empty() || m_removedNote.empty() ? "" : "\n") + m_removedNote;
        if (!unfinished.empty())
            m_env.prompts.ShowMessage(QString::fromStdString(unfinished), MessageSeverity::Warning);
        return JobOutcome::Failed;
    }
    const bool nothingDone = m_itemCount > 0 && static_cast<int>(m_skipped.size()) == m_itemCount;
    if (nothingDone) {
        // Every item was skipped: the run's one outcome is that, without its "finished" text.
        QString note = m_closingNote.empty() ? QStringLiteral("Nothing was written.")
                                             : QString::fromStdString(m_closingNote);
        if (!m_removedNote.empty()) note += QStringLiteral("\n") + QString::fromStdString(m_removedNote);
        const QString text = FinalBatchText(note + TakenOutLines(), m_captions.itemsNoun, m_itemCount, m_skipped);
        if (m_captions.finishedAsCaption && m_env.progress != nullptr) m_launcher.ShowCaption(note);
        m_env.prompts.ShowMessage(text, MessageSeverity::Warning);
        return JobOutcome::Failed;
    }
    // Items skipped, or written but not done in full: the run is not done.
    const bool shortfall = !m_skipped.empty() || (notDone && notDone());
    const MessageSeverity severity = shortfall ? MessageSeverity::Warning : MessageSeverity::Information;
    QString finished = m_captions.finished;
    if (!m_closingNote.empty()) finished += QStringLiteral("\n") + QString::fromStdString(m_closingNote);
    if (!m_removedNote.empty()) finished += QStringLiteral("\n") + QString::fromStdString(m_removedNote);
    finished += TakenOutLines();
    const QString text = FinalBatchText(finished, m_captions.itemsNoun, m_itemCount, m_skipped);
    if (m_captions.finishedAsCaption && m_env.progress != nullptr) {
        m_launcher.ShowCaption(FinalBatchText(m_captions.finished, m_captions.itemsNoun, m_itemCount, {}));
        // The step line says the job is done; skipped items, items not done in full, the closing
        // note (files an earlier run wrote and this one removed), subjects moved away and why need a
        // message of their own.
        if (shortfall || !m_closingNote.empty() || !m_removedNote.empty() || !m_takenOutNote.empty())
            m_env.prompts.ShowMessage(text, severity);
    } else {
        m_env.prompts.ShowMessage(text, severity);
    }
    return shortfall ? JobOutcome::SkippedSubjects : JobOutcome::Completed;
}

QString BatchJob::TakenOutLines() const {
    return m_takenOutNote.empty() ? QString() : QStringLiteral("\n") + QString::fromStdString(m_takenOutNote);
}
