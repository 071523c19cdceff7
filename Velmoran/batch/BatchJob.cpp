#include "batch/BatchJob.h"

#include "core/fixedfolders/FixedFolderHold.h"
#include "core/StudyFolders.h"
#include "core/TestExitSteps.h"
#include "platform/CommandTable.h"
#include "platform/JobTracker.h"
#include "platform/OwedNotes.h"
#include "platform/PathBytes.h"
#include "platform/UserPrompts.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/counted_noun.h"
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

// Why the chosen folder cannot be worked on, said before anything is held or made: it is not there
// ("The folder <folder> does not exist.") or cannot be listed ("Could not read <folder>: <why>");
// neither is an empty study. Empty when it can.
std::string MissingOrUnreadable(const std::filesystem::path& folder) {
    if (std::error_code ec; !std::filesystem::exists(std::filesystem::symlink_status(folder, ec)))
        return "The folder " + folder.string() + " does not exist.";
    if (const std::string unreadable = PresentButUnreadable(folder); !unreadable.empty())
        return "Could not read " + folder.string() + ": " + unreadable;
    return {};
}

// "subject folder" for the items "subjects", "file" for "files": one item, in a message.
QString ItemNoun(const QString& itemsNoun) {
    QString item = itemsNoun == QStringLiteral("subjects") ? QStringLiteral("subject folder") : itemsNoun;
    if (item.endsWith(u's')) item.chop(1);
    return item;
}

// Why a run none of whose items holds what its step reads is refused before anything moves:
// "No subject folder of <folder> holds <what>: nothing was moved or written. ..."; empty when an
// item holds it (or the work asks nothing). An item that cannot be read is named with its reason,
// and, where the work says so, what the items hold instead and what to do.
std::string NothingToRead(const BatchWork::ItemInput& reads, const std::vector<BatchItem>& items,
                          const std::filesystem::path& folder, const QString& itemsNoun) {
    if (!reads.heldBy) return {};
    std::string unreadable;
    std::vector<const BatchItem*> readable;
    for (const BatchItem& item : items) {
        if (const std::string why = PresentButUnreadable(item.path); !why.empty())
            unreadable += " " + item.name + " could not be read: " + why + ".";
        else if (reads.heldBy(item))
            return {};
        else
            readable.push_back(&item);
    }
    const std::string noun = ItemNoun(itemsNoun).toStdString();
    const std::string refusal = "No " + noun + " of " + folder.string() + " holds " + reads.description +
                                ": nothing was moved or written." + unreadable;
    // Looked at only once the run is refused: "Sub01 holds Dvol_* (24 volumes)".
    std::vector<std::string> heldInstead, whatToDo;
    if (reads.heldInstead)
        for (const BatchItem* item : readable)
            if (const BatchWork::HeldInstead held = reads.heldInstead(*item); !held.what.empty()) {
                heldInstead.push_back(item->name + " holds " + held.what);
                if (std::find(whatToDo.begin(), whatToDo.end(), held.whatToDo) == whatToDo.end())
                    whatToDo.push_back(held.whatToDo);
            }
    if (heldInstead.empty()) return refusal + " Choose the folder whose " + noun + "s hold what this batch reads.";
    std::string text = refusal + " " + Counted(static_cast<int64_t>(heldInstead.size()), noun) +
                       (heldInstead.size() == 1 ? " holds" : " hold") + " other files: " + NamedList(heldInstead) + ".";
    for (const std::string& one : whatToDo) text += " " + one;
    return text;
}

using ItemEnded = std::function<void(int index, const std::string& skipped)>;

// The items through the work's stages (BatchPipeline.h), each ended through `itemEnded`. False when a
// stop left items untaken or reached one.
bool RunStages(const std::vector<BatchItem>& items, const BatchWork& work, std::atomic<bool>& writeBegan,
               const ItemEnded& itemEnded, JobContext& context) {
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
    return RunBatchPipeline(items, stages, context, unreadable, itemEnded);
}

// The items through the work's step, one after another on the worker, as RunStages.
bool RunSteps(const std::vector<BatchItem>& items, const BatchWork& work, std::atomic<bool>& writeBegan,
              const ItemEnded& itemEnded, JobContext& context) {
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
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
        itemEnded(i, skipped);
    }
    return true;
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
    m_record.Clear();

    JobOptions options;
    options.what = work.what;
    options.useProgressWindow = m_captions.useProgressWindow;
    options.rangeLo = 1;
    options.rangeHi = 100;
    options.firstPosition = 1;
    options.caption = m_captions.running;
    options.countdown = true;
    options.finish = [this](bool succeeded) { return OnWorkerFinished(succeeded); };
    return m_launcher.Start(options, [this, folder, work = std::move(work)](JobContext& context) {
        // What the run removed is told however it ends (a stop or a failure thrown from a step too): the
        // files are gone either way.
        const auto takeRemovedNote = [&] {
            if (work.removedNote) m_record.SetRemovedNote(work.removedNote());
        };
        bool ended = false;
        try {
            ended = Run(folder, work, context);
        } catch (...) {
            takeRemovedNote();
            throw;
        }
        takeRemovedNote();
        return ended;
    });
}

bool BatchJob::Run(const std::filesystem::path& folder, const BatchWork& work, JobContext& context) {
    context.ReportProgress(m_captions.firstPosition);
    if (const std::string missing = MissingOrUnreadable(folder); !missing.empty()) {
        context.ShowMessage(missing, std::string(), MessageSeverity::Warning);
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
    std::vector<BatchItem> items = work.listItems ? work.listItems(folder) : std::vector<BatchItem>{};
    m_record.Listed(items);
    if (const std::string refused = RefusedItems(work, items, folder); !refused.empty()) {
        context.ShowMessage(refused, std::string(), MessageSeverity::Warning);
        return false;
    }
    std::vector<std::filesystem::path> subjects;
    for (const BatchItem& item : items) subjects.push_back(item.path);
    if (!held->ClearForStudy(subjects, refusal)) {
        context.ShowMessage(refusal, std::string(), MessageSeverity::Warning);
        m_record.SetTakenOutNote({});  // the refusal names the moves
        return false;
    }
    KeepMovedNote(held);
    // What the records said before this run recorded its study in them, for the steps' removal of
    // earlier outputs.
    for (BatchItem& item : items) item.earlierRuns = held->EarlierRuns();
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
    FixedFolderMarks marks(*held, fixedFolders.writtenFolders, work.what, m_captions.itemsNoun, writeBegan, m_record);
    if (const std::string unmarked = marks.Begin(); !unmarked.empty()) {
        context.ShowMessage(unmarked + "; no subject was written.", std::string(), MessageSeverity::Warning);
        return false;
    }
    const Clock::time_point started = m_env.now();
    const auto itemEnded = [&](int index, const std::string& skipped) {
        const double seconds = std::chrono::duration<double>(m_env.now() - started).count();
        m_record.ItemEnded(index, skipped);
        marks.Ended(index);
        const int count = static_cast<int>(items.size());
        context.ReportProgress(BatchPosition(m_captions.scale, index, count));
        context.ReportRemainingSeconds(RemainingSecondsAfterWork(seconds, index + 1, count));
    };
    if (!(work.stages ? RunStages(items, work, writeBegan, itemEnded, context)
                      : RunSteps(items, work, writeBegan, itemEnded, context)))
        return false;
    m_record.Completed(work.closingNote ? work.closingNote() : std::string(), work.notDone && work.notDone());
    marks.Completed();
    return true;
}

std::string BatchJob::RefusedItems(const BatchWork& work, const std::vector<BatchItem>& items,
                                   const std::filesystem::path& folder) const {
    // Nothing to work on is no completed run: the folder was not what the batch reads.
    if (items.empty() && !m_captions.emptyListFinishes)
        return EmptyBatchText(m_captions.itemsNoun, folder).toStdString();
    // A folder chosen in place of another (band-pass on DetrendCoved) is refused here: held for
    // reading, it stays as it is while it is looked at, and nothing the run writes has moved yet.
    return NothingToRead(work.reads, items, folder, m_captions.itemsNoun);
}

void BatchJob::KeepMovedNote(const std::shared_ptr<FixedFolderHold>& held) {
    const std::string note = held->MovedNote();
    m_record.SetTakenOutNote(note);
    SetOwedNote(this, note, [hold = std::weak_ptr<FixedFolderHold>(held), note] {
        if (const std::shared_ptr<FixedFolderHold> still = hold.lock()) still->MovesTold(note);
    });
}

JobOutcome BatchJob::OnWorkerFinished(bool succeeded) {
    SetOwedNote(this, {});  // told below, on this thread, before anything else could ask
    m_record.SettleOwedNote();
    const bool toStepLine = m_captions.finishedAsCaption && m_env.progress != nullptr;
    const BatchClosing closing = m_record.Closing(succeeded, {m_captions.finished, m_captions.itemsNoun, toStepLine});
    if (!closing.caption.isEmpty()) m_launcher.ShowCaption(closing.caption);
    for (const auto& [text, severity] : closing.messages) m_env.prompts.ShowMessage(text, severity);
    return closing.outcome;
}
