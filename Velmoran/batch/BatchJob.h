#pragma once
// BatchJob: the one frame every folder batch runs in. A batch asks for a folder, turns it into a
// list of work items (subject folders, or files), and runs one step per item on a worker thread
// while the progress window shows its position and the time left. It is written once here so
// every batch cancels, reports, skips bad items and ends the same way.
//
// HOW A BATCH USES IT
//     BatchJob job(environment, captions);       // kept by the command's owner for its whole life
//     BatchWork work;
//     work.what = "filter the series";           // for "Not enough memory to filter the series."
//     work.listItems = [](const std::filesystem::path& chosen) { ... };   // worker thread
//     work.begin = [&](JobContext& context) { ...; return true; };        // worker, once
//     work.step = [&](const BatchItem& item, JobContext& context) -> std::string {
//         ...                                    // worker, once per item
//         return {};                             // done; or why the item was skipped
//     };
//     work.end = [&] { ... };                    // worker, once, whenever begin ran
//     job.Start(std::move(work));                // window thread
//
// What the frame does, in order:
//   * on the window thread: asks for the folder (Cancel: nothing starts, no timer, no message);
//     then the job launcher (platform/JobLauncher.h) shows the progress window (range 1..100,
//     position 1, the running caption, "... is calculating remain time"), starts the one-second
//     countdown, counts the job with the JobTracker and starts the worker.
//     Between the two, a run that writes under the data root (fixed folders, writesUnderDataRoot)
//     is refused when the data root is not there (RefusedForMissingDataRoot, UserPrompts.h).
//   * on the worker: position `firstPosition`; a folder that is not there ends the job failed with
//     "The folder <folder> does not exist."; holds the fixed folders the run reads and writes, each
//     put back together first (core/fixedfolders/FixedFolderHold.h); lists the items; asks them whether
//     they hold what the step reads (BatchWork::reads); clears the fixed folders it writes for its
//     study; begin; marks the folders it writes unfinished (the unfinished mark: BatchRunRecord.h);
//     then for every item: the step, timed
//     on a steady clock. After each item: position by the captions' scale, and the
//     estimate of the seconds left (that item's whole seconds x items left, Countdown.h), shown as
//     "Remaining time: h:mm:ss". end.
//   * on the window thread: every second the countdown lowers the estimate by one and rewrites the
//     line ("h:mm:ss", as the estimates). At the end the timer stops and one message (or the
//     progress window's step line) says what was written, with "D:\" shown as the data root and,
//     when items were skipped, "N of M subjects skipped: <item> (<why>); ...". When every item was
//     skipped the message says only that (the closing note, or "Nothing was written.", and the
//     skipped items), and the job counts as failed. A folder that gives no item ends the job failed
//     with "No subject folder in <folder>" (unless the captions' emptyListFinishes says it finishes),
//     and one none of whose items holds what the work reads (BatchWork::reads) ends it failed with
//     "No subject folder of <folder> holds <what>: nothing was moved or written. ...";
//     a folder that cannot be listed ends it failed with "Could not read <folder>: <why>". An item
//     that cannot be read (a subject folder that is a link to a missing drive, or that may not be
//     listed) is skipped with "could not be read: <why>" and never reaches the step. A run asked to
//     stop (run_stop.h) takes no further item and ends failed without a message, unless it writes
//     fixed folders; an item the stop reached (its step, or a stage, gave up on it once the stop was
//     asked for) is no skipped item but the end of the run. Whether a run that writes fixed folders
//     takes their unfinished mark away at its end, and what its closing message then says of them,
//     is the rule of the unfinished mark in BatchRunRecord.h. A work given in stages
//     (BatchPipeline.h) runs its reader and writers on threads the job thread lends, with these same
//     rules; position and estimate then follow each item's end, its write.
// The worker never waits for the window thread: everything it reports is posted. A step that
// throws (memory running out included) ends the job with one failure message. What the run did, item
// by item, and the closing message told from it are kept in BatchRunRecord.h.
//
// Two helpers serve the batches' own parts: SubjectFolderItems lists a study's subject folders as
// items, and LeaseOnBegin makes a begin that holds the processing library for the whole run.

#include "batch/BatchItem.h"
#include "batch/BatchPipeline.h"
#include "batch/BatchRunRecord.h"
#include "platform/JobLauncher.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CProgressWin;
class FixedFolderHold;
class JobTracker;
class KVQ_fMRIProcessing;
class UserPrompts;

// The work of one run. Every function runs on the worker thread.
struct BatchWork {
    QString what;
    std::function<std::vector<BatchItem>(const std::filesystem::path& chosen)> listItems;
    // Takes the library objects for the run; false (after showing why through the context) ends the
    // job as failed without a final message.
    std::function<bool(JobContext&)> begin;
    // Empty when the item was done; otherwise why it was skipped ("no W4D series").
    std::function<std::string(const BatchItem&, JobContext&)> step;
    // Optional, in place of `step`: the step in three stages that overlap across items, the next
    // item read and the previous one written while this one is computed (BatchPipeline.h). The
    // position and the estimate then follow each item's end, its write.
    BatchStages stages;
    std::function<void()> end;
    // Optional: after the last item, a line the closing message adds below its fixed text (what the
    // run wrote, such as "3 subjects written to <workbook>").
    std::function<std::string()> closingNote;
    // Optional: the files of an earlier run that this run removed, or could not (EarlierOutputs.h),
    // named. Asked once the run has ended, however it ended: a run stopped or failed after it removed
    // files names them too, beside what it wrote.
    std::function<std::string()> removedNote;
    // Optional: once the run has completed, true when items it wrote were not done in full (the
    // closing note says where: voxels a regression wrote as read; the removed note names an earlier
    // output left beside the new ones). The run then ends as one that skipped items: its closing
    // message is a warning and its outcome not Completed (exit status 3); fixed folders it writes
    // keep their unfinished mark (BatchRunRecord.h).
    std::function<bool()> notDone;
    // Optional: the fixed folders of the data root the run writes into (from the chosen folder).
    // Before begin the run holds them, and the fixed folder it reads (the chosen folder, when it is
    // one or lies within one), for its whole length, and what another study left where it writes
    // is moved out (core/fixedfolders/FixedFolderHold.h); a run that may not (one held by another run, a study
    // chosen within a folder it writes, two subjects of one output name, a folder that cannot be
    // moved) ends failed before begin with a message naming why. The closing message, whatever the
    // end, names the moves (and a run that ends without its job still tells them: platform/OwedNotes.h).
    std::function<std::vector<std::filesystem::path>(const std::filesystem::path& chosen)> outputFolders;
    // Optional: what the step reads in an item, and a look at an item (on the worker, reading the
    // folder and changing nothing) that says whether it holds that. Asked of every listed item once
    // the folders are held and before anything moves: a run none of whose items holds it (a folder
    // chosen in place of another) is refused, naming `description` and the chosen folder, with
    // nothing moved or written. Items that do not hold it beside one that does reach the step, which
    // skips them. The refusal ends "Choose the folder whose subject folders hold what this batch
    // reads.", unless the work says what an item holds in its place (`heldInstead`, on the worker):
    // it then counts and names the items that hold such a thing ("5 subject folders hold other files:
    // Sub01 holds Dvol_* (24 volumes), ... and 2 more.") and ends with what to do about each kind.
    struct HeldInstead {
        std::string what;      // "Dvol_* (24 volumes)"; empty when nothing worth naming
        std::string whatToDo;  // what the person does about it
    };
    struct ItemInput {
        std::string description;  // "a W4D series (a file whose name begins with W4D)"
        std::function<bool(const BatchItem&)> heldBy;
        // Optional: what an item that does not hold it holds instead, and what to do about it.
        std::function<HeldInstead(const BatchItem&)> heldInstead = {};
    } reads;
    // The run writes under the data root without a fixed folder of its own. Such a run, and one with
    // fixed folders, is refused before it starts when the data root is not there.
    bool writesUnderDataRoot = false;
    // The person makes the output folders' subject folders for each study, and the run writes only
    // into those there: the ones its study has stay, whichever study was written before.
    bool outputSubjectFoldersMadeByThePerson = false;
};

// How the position runs: the dialogs' jobs go to (i + 1) x 100 / n, the view's jobs to
// (i + 1) x 95 / n + 5.
enum class ProgressScale { Percent, FiveToHundred };

struct BatchCaptions {
    QString folderTitle;          // title of the folder question (empty for every batch so far)
    QString running;              // step line while the job runs
    int firstPosition = 5;        // position reported when the worker starts
    ProgressScale scale = ProgressScale::Percent;
    bool useProgressWindow = true;
    QString finished;             // the closing text; "D:\" stands for the data root
    bool finishedAsCaption = false;  // the closing text goes to the step line, not a message box
    QString itemsNoun = QStringLiteral("subjects");
    // A folder that gives no item runs begin and end and closes with the finished text (and the
    // closing note), as the commands that have always ended so on an empty folder do.
    bool emptyListFinishes = false;
};

// The environment a batch reports to. `now` is a steady clock (tests pass their own).
struct BatchEnvironment {
    UserPrompts& prompts;
    JobTracker& jobs;
    CProgressWin* progress = nullptr;
    std::function<void()> showProgressWindow;
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

// A study's subject folders (ListSubjectFolders: in the order their names read) as items named by their folders.
std::vector<BatchItem> SubjectFolderItems(const std::filesystem::path& study);

// A begin that first takes `processing`'s job lease for the whole run (false when the library is
// busy with another job: it has said so), then runs `then` when given. The lease is released on the
// worker when the run's work is let go, after end.
std::function<bool(JobContext&)> LeaseOnBegin(KVQ_fMRIProcessing& processing,
                                              std::function<bool(JobContext&)> then = {});
// The position after item `index` (0-based) of `count`.
int BatchPosition(ProgressScale scale, int index, int count);
// The message of a run whose folder gave no item: "No subject folder in <folder>" ("No file in ...").
QString EmptyBatchText(const QString& itemsNoun, const std::filesystem::path& folder);

class BatchJob : public QObject {
    Q_OBJECT
public:
    BatchJob(BatchEnvironment environment, BatchCaptions captions, QObject* parent = nullptr);
    ~BatchJob() override;  // waits for a running worker

    // Asks for the folder and starts the run. False when the person cancelled, or another run of
    // this job is still going (then nothing else happens).
    bool Start(BatchWork work);
    // Starts the run on a folder already chosen (the command runner's or a caller's own choice).
    bool StartOn(const std::filesystem::path& folder, BatchWork work);

    bool Running() const { return m_launcher.Running(); }
    // Blocks until the worker has ended (what it posted is delivered later by the event loop).
    void Wait() { m_launcher.Wait(); }

    // One tick of the countdown timer (the timer calls it every second).
    void OnTimer() { m_launcher.OnTimer(); }
    bool TimerRunning() const { return m_launcher.TimerRunning(); }
    QString RemainTimeLine() const { return m_launcher.RemainTimeLine(); }

signals:
    // The run has ended and its closing text was shown; succeeded is false after a failure.
    void Finished(bool succeeded);

private:
    using Clock = std::chrono::steady_clock;
    // On the worker: the run on `folder`, as the header says. False when it did not complete.
    bool Run(const std::filesystem::path& folder, const BatchWork& work, JobContext& context);
    // Why the items listed give the run nothing to work on (none, or none holding what it reads); empty
    // when they do.
    std::string RefusedItems(const BatchWork& work, const std::vector<BatchItem>& items,
                             const std::filesystem::path& folder) const;
    // On the window thread: the closing message, from the record.
    JobOutcome OnWorkerFinished(bool succeeded);
    // On the worker: the moves the hold made or found, for the closing message, and owed until it
    // is shown (platform/OwedNotes.h).
    void KeepMovedNote(const std::shared_ptr<FixedFolderHold>& held);

    BatchEnvironment m_env;
    BatchCaptions m_captions;
    JobLauncher m_launcher;
    // What the run did, for its closing message (BatchRunRecord.h).
    BatchRunRecord m_record;
};
