#pragma once
// BatchRunRecord: what one run of the batch frame (BatchJob.h) did with its items, and the closing
// message told from it. The frame tells it the items listed and, as each ends, whether it was written
// or skipped and why; once the run has ended, what the work adds (its closing note, the earlier
// outputs it removed, whether it left anything undone) and what the hold of the fixed folders moved.
// From that it says how the run ended: its messages, the step line and the job's outcome.
//
// THE UNFINISHED MARK (kept by FixedFolderMarks below; the rule is written here alone, and the frame,
// the hold and the READMEs point here). A run that writes fixed folders marks each unfinished in its lock file before
// its first item (core/fixedfolders/FixedFolderHold.h MarkUnfinished; a lock file that cannot be
// written ends the run there, saying why), with how many of its items it has written, counted again
// after each item written. While a folder is marked, every run that reads it is refused, naming that
// run and what to do. At the run's end:
//   * completed, it takes the mark away, unless it leaves the folders holding two runs' results:
//       - an item it skipped whose output folder there still holds anything (what an earlier run
//         wrote: the frame's one rule of a subject holding an earlier run's results), beside this
//         run's results of the others; or
//       - something it wrote left undone (BatchWork::notDone: an earlier output it could not remove
//         stays beside the new ones).
//     It then keeps the mark, ends not done, and its closing message names those items and what to
//     do ("Sub3 still holds the earlier run's results in <folder>. Run it again once Sub3 is mended
//     or moved out of the study: until it completes, no run reads <folder>."). A skipped item whose
//     output folder holds nothing lets the mark go;
//   * completed having written none of its items, it leaves the mark as it found it;
//   * ended before it completed (stopped, failed, by an exception), it keeps the mark and says how
//     many items it wrote and what the others hold ("2 of 4 subjects were written to <folder> before
//     the run ended; the other 2 still hold the earlier run's results. ..."), unless it began
//     writing none (no step called, no write stage begun) and moved nothing out: the folders are then
//     as they were before the run, and get back the mark they had.

#include "platform/JobTracker.h"
#include "velmoran_common/message_sink.h"

#include <QString>

#include <atomic>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

class FixedFolderHold;
struct BatchItem;

// The closing text with "D:\" shown as the data root, and the skipped items named.
QString FinalBatchText(const QString& finished, const QString& itemsNoun, int itemCount,
                       const std::vector<std::string>& skipped);

// How a run ended: the step line's closing text (empty for none), then the messages in order.
struct BatchClosing {
    JobOutcome outcome = JobOutcome::Failed;
    QString caption;
    std::vector<std::pair<QString, MessageSeverity>> messages;
};

// What the closing message is made of besides the record: the captions' finished text and items'
// noun, and whether the finished text goes to the step line instead of a message.
struct BatchClosingText {
    QString finished;
    QString itemsNoun;
    bool toStepLine = false;
};

// Written on the worker (and, in list order, by the threads that write items) until the run has
// ended; read on the window thread once its end is delivered.
class BatchRunRecord {
public:
    // A new run: nothing recorded.
    void Clear();
    // The items the run works on, before the first one.
    void Listed(const std::vector<BatchItem>& items);
    // Item `index` ended: written when `skipped` is empty, else skipped for that reason. Items end one
    // at a time.
    void ItemEnded(int index, const std::string& skipped);

    // Once the run completed: the work's closing note, and whether it left undone any of what it wrote.
    void Completed(std::string closingNote, bool notDone);
    // Once the run ended, however: the earlier outputs it removed, or could not (EarlierOutputs.h).
    void SetRemovedNote(std::string note) { m_removedNote = std::move(note); }
    // What the hold moved out of the fixed folders, or found moved and untold.
    void SetTakenOutNote(std::string note) { m_takenOutNote = std::move(note); }
    const std::string& TakenOutNote() const { return m_takenOutNote; }

    int ItemCount() const { return static_cast<int>(m_items.size()); }
    int WrittenCount() const { return m_writtenCount; }
    bool Written(int index) const { return m_items[static_cast<size_t>(index)].written; }
    bool NotDone() const { return m_notDone; }
    // The names of the items skipped whose output folder in one of `folders` holds anything: an earlier
    // run's results, which this run did not replace.
    std::vector<std::string> SkippedHoldingEarlierResults(const std::vector<std::filesystem::path>& folders) const;

    // Of a run into fixed folders that ended before it completed: how many items it wrote and what the
    // others hold, or that the folders are as they were. Owed (platform/OwedNotes.h) while the run
    // goes on, for a run that ends without its job.
    void OweUnfinishedNote(const std::vector<std::filesystem::path>& folders, const QString& itemsNoun);
    void SetUnfinishedNote(const std::vector<std::filesystem::path>& folders, const QString& itemsNoun);
    void SetUnchangedNote(const std::vector<std::filesystem::path>& folders);
    void SettleOwedNote() const;
    // Of a run into fixed folders that completed and keeps their mark: why, and what to do.
    void SetKeptMarkNote(const std::vector<std::filesystem::path>& folders,
                         const std::vector<std::string>& withEarlier);

    // How the run ended (`succeeded`: the worker completed the run), on the window thread.
    BatchClosing Closing(bool succeeded, const BatchClosingText& text) const;

private:
    struct Item {
        std::filesystem::path path;
        std::string name;
        bool written = false;
        std::string skipped;
    };
    std::vector<Item> m_items;
    int m_writtenCount = 0;
    std::vector<std::string> m_skipped;  // "<item> (<why>)", in list order
    std::string m_closingNote;
    bool m_notDone = false;
    std::string m_removedNote;
    std::string m_takenOutNote;
    std::string m_unfinishedNote;
    std::string m_keptMarkNote;
    std::vector<bool> m_heldEarlierAtStart;  // per item, for the owed note
};

// The unfinished mark of the fixed folders a run writes, kept by the rule of the header. Nothing for
// a run that writes none. (A subject whose write began may be in place uncounted: a second writer's,
// when the first one failed.)
class FixedFolderMarks {
public:
    FixedFolderMarks(FixedFolderHold& hold, const std::vector<std::filesystem::path>& folders, const QString& what,
                     const QString& itemsNoun, const std::atomic<bool>& writeBegan, BatchRunRecord& record)
        : m_hold(hold), m_folders(folders), m_what(what.toStdString()), m_noun(itemsNoun), m_writeBegan(writeBegan),
          m_record(record) {}
    // Marks the folders before the first item. Empty when marked; otherwise why a lock file could
    // not be written: the run may not write a subject its folders would not show unfinished.
    std::string Begin();
    // After the record was told item `index` ended. A count that cannot be written leaves the mark
    // with the count before it: still unfinished, so no reader takes the folder.
    void Ended(int index);
    // After the record was told the run completed.
    void Completed();
    ~FixedFolderMarks();
    FixedFolderMarks(const FixedFolderMarks&) = delete;
    FixedFolderMarks& operator=(const FixedFolderMarks&) = delete;

private:
    FixedFolderHold& m_hold;
    const std::vector<std::filesystem::path>& m_folders;
    const std::string m_what;
    const QString m_noun;
    const std::atomic<bool>& m_writeBegan;
    BatchRunRecord& m_record;
    bool m_completed = false;
};
