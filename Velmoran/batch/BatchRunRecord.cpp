#include "batch/BatchRunRecord.h"

#include "batch/BatchItem.h"
#include "core/fixedfolders/FixedFolderHold.h"
#include "core/SubjectInputs.h"
#include "core/TestExitSteps.h"
#include "platform/OwedNotes.h"
#include "velmoran_common/counted_noun.h"
#include "velmoran_common/data_root.h"
#include "velmoran_common/folder_listing.h"

#include <QStringList>

#include <algorithm>
#include <system_error>

namespace {

// "3 subjects", "1 subject": the noun follows the count.
std::string CountedItems(int count, const QString& itemsNoun) {
    QString noun = itemsNoun;
    if (count == 1 && noun.endsWith(u's')) noun.chop(1);
    return std::to_string(count) + " " + noun.toStdString();
}

std::string FoldersNamed(const std::vector<std::filesystem::path>& folders) {
    std::string where;
    for (const std::filesystem::path& folder : folders) where += (where.empty() ? "" : " and ") + folder.string();
    return where;
}

// Whether the item at `subject` holds an earlier run's results in one of `folders`: its output folder
// there (named as the run names it, or as the subject) holds anything. An empty folder holds none (one
// the person makes for each study, as in FunNetwork).
bool HoldsEarlierResults(const std::vector<std::filesystem::path>& folders, const std::filesystem::path& subject) {
    return std::any_of(folders.begin(), folders.end(), [&](const std::filesystem::path& folder) {
        for (const std::string& name : {SubjectOutputName(subject), subject.filename().string()}) {
            const std::filesystem::path output = folder / name;
            std::error_code ec;
            if (!std::filesystem::exists(std::filesystem::symlink_status(output, ec))) continue;
            if (!std::filesystem::is_directory(output, ec)) return true;  // a file, or a link leading nowhere
            std::filesystem::directory_iterator entries(output, ec);
            // A folder that cannot be listed may hold anything; the hidden entries and a disk's or a
            // share's own folders (a NAS's "@eaDir") are no results.
            if (ec) return true;
            for (; entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
                const std::string entry = entries->path().filename().string();
                if (!IsHiddenName(entry) && !IsSystemFolderName(entry)) return true;
            }
            if (ec) return true;
        }
        return false;
    });
}

// What a run that writes fixed folders and ended before it completed tells: "1 of 3 subjects were
// written to <folder> before the run ended; the other 2 still hold the earlier run's results. ...".
std::string UnfinishedRunNote(const std::vector<std::filesystem::path>& folders, int count, int written,
                              int withEarlier, const QString& itemsNoun) {
    const std::string where = FoldersNamed(folders);
    const int others = count - written;
    std::string note = std::to_string(written) + " of " + CountedItems(count, itemsNoun) + " were written to " + where +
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

void AddLine(std::string& text, const std::string& line) {
    if (!line.empty()) text += (text.empty() ? "" : "\n") + line;
}

}  // namespace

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

void BatchRunRecord::Clear() { *this = BatchRunRecord(); }

void BatchRunRecord::Listed(const std::vector<BatchItem>& items) {
    m_items.clear();
    for (const BatchItem& item : items) m_items.push_back({item.path, item.name, false, {}});
}

void BatchRunRecord::ItemEnded(int index, const std::string& skipped) {
    Item& item = m_items[static_cast<size_t>(index)];
    if (skipped.empty()) {
        item.written = true;
        ++m_writtenCount;
        return;
    }
    item.skipped = skipped;
    m_skipped.push_back(item.name + " (" + skipped + ")");
}

void BatchRunRecord::Completed(std::string closingNote, bool notDone) {
    m_closingNote = std::move(closingNote);
    m_notDone = notDone;
}

std::vector<std::string> BatchRunRecord::SkippedHoldingEarlierResults(
    const std::vector<std::filesystem::path>& folders) const {
    std::vector<std::string> names;
    for (const Item& item : m_items)
        if (!item.skipped.empty() && HoldsEarlierResults(folders, item.path)) names.push_back(item.name);
    return names;
}

void BatchRunRecord::OweUnfinishedNote(const std::vector<std::filesystem::path>& folders, const QString& itemsNoun) {
    // Owed after every item, the note counts what the items not yet written held when the run began
    // writing, looked at once: a study of thousands is not listed again after each of its subjects.
    if (m_heldEarlierAtStart.size() != m_items.size()) {
        m_heldEarlierAtStart.clear();
        for (const Item& item : m_items) m_heldEarlierAtStart.push_back(HoldsEarlierResults(folders, item.path));
    }
    int withEarlier = 0;
    for (size_t i = 0; i < m_items.size(); ++i)
        if (!m_items[i].written && m_heldEarlierAtStart[i]) ++withEarlier;
    SetOwedNote(&m_unfinishedNote, UnfinishedRunNote(folders, ItemCount(), m_writtenCount, withEarlier, itemsNoun));
}

void BatchRunRecord::SetUnfinishedNote(const std::vector<std::filesystem::path>& folders, const QString& itemsNoun) {
    int withEarlier = 0;
    for (const Item& item : m_items)
        if (!item.written && HoldsEarlierResults(folders, item.path)) ++withEarlier;
    m_unfinishedNote = UnfinishedRunNote(folders, ItemCount(), m_writtenCount, withEarlier, itemsNoun);
}

void BatchRunRecord::SetUnchangedNote(const std::vector<std::filesystem::path>& folders) {
    // What a run that writes fixed folders and ended before its first subject, having moved nothing
    // out of them, tells: they are as they were before it.
    const bool one = folders.size() == 1;
    m_unfinishedNote = "No subject was written to " + FoldersNamed(folders) +
                       " before the run ended, and nothing was moved out of " +
                       (one ? "it: it is as it was" : "them: they are as they were") + " before the run.";
}

void BatchRunRecord::SettleOwedNote() const { SetOwedNote(&m_unfinishedNote, {}); }

void BatchRunRecord::SetKeptMarkNote(const std::vector<std::filesystem::path>& folders,
                                     const std::vector<std::string>& withEarlier) {
    // "Sub03 still holds the earlier run's results in <folder>. Run it again once Sub03 is mended or
    // moved out of the study: until it completes, no run reads <folder>."
    const std::string where = FoldersNamed(folders);
    std::string note, once;
    if (!withEarlier.empty()) {
        const bool one = withEarlier.size() == 1;
        note = NamedList(withEarlier, withEarlier.size()) + (one ? " still holds" : " still hold") +
               " the earlier run's results in " + where + ". ";
        once = (one ? withEarlier.front() + " is" : std::string("they are")) + " mended or moved out of the study";
    }
    if (m_notDone) once += (once.empty() ? "" : ", and once ") + std::string("what is named above is mended");
    m_keptMarkNote = note + "Run it again once " + once + ": until it completes, no run reads " + where + ".";
}

BatchClosing BatchRunRecord::Closing(bool succeeded, const BatchClosingText& closingText) const {
    const auto q = [](const std::string& text) { return QString::fromStdString(text); };
    BatchClosing closing;
    const QString takenOutLines = m_takenOutNote.empty() ? QString() : QStringLiteral("\n") + q(m_takenOutNote);
    if (!succeeded) {
        // Stopped, failed or out of memory after the earlier study was moved out: the move is told all the same.
        if (!m_takenOutNote.empty()) closing.messages.emplace_back(q(m_takenOutNote), MessageSeverity::Warning);
        // A run that wrote some of its subjects says how many, and what the others hold, and names
        // the earlier outputs it removed before it ended.
        std::string unfinished = m_unfinishedNote;
        AddLine(unfinished, m_removedNote);
        if (!unfinished.empty()) closing.messages.emplace_back(q(unfinished), MessageSeverity::Warning);
        closing.outcome = JobOutcome::Failed;
        return closing;
    }
    const int count = ItemCount();
    if (count > 0 && static_cast<int>(m_skipped.size()) == count) {
        // Every item was skipped: the run's one outcome is that, without its "finished" text.
        QString note = m_closingNote.empty() ? QStringLiteral("Nothing was written.") : q(m_closingNote);
        if (!m_removedNote.empty()) note += QStringLiteral("\n") + q(m_removedNote);
        if (closingText.toStepLine) closing.caption = note;
        closing.messages.emplace_back(FinalBatchText(note + takenOutLines, closingText.itemsNoun, count, m_skipped),
                                      MessageSeverity::Warning);
        closing.outcome = JobOutcome::Failed;
        return closing;
    }
    // Items skipped, or written but not done in full: the run is not done.
    const bool shortfall = !m_skipped.empty() || m_notDone;
    const MessageSeverity severity = shortfall ? MessageSeverity::Warning : MessageSeverity::Information;
    QString finished = closingText.finished;
    if (!m_closingNote.empty()) finished += QStringLiteral("\n") + q(m_closingNote);
    if (!m_removedNote.empty()) finished += QStringLiteral("\n") + q(m_removedNote);
    finished += takenOutLines;
    QString text = FinalBatchText(finished, closingText.itemsNoun, count, m_skipped);
    if (!m_keptMarkNote.empty()) text += QStringLiteral("\n") + q(m_keptMarkNote);
    if (closingText.toStepLine) {
        closing.caption = FinalBatchText(closingText.finished, closingText.itemsNoun, count, {});
        // The step line says the job is done; skipped items, items not done in full, the closing
        // note (files of the batch's numbering this run removed), subjects moved away and why need a
        // message of their own.
        if (shortfall || !m_closingNote.empty() || !m_removedNote.empty() || !m_takenOutNote.empty())
            closing.messages.emplace_back(text, severity);
    } else {
        closing.messages.emplace_back(text, severity);
    }
    closing.outcome = shortfall ? JobOutcome::SkippedSubjects : JobOutcome::Completed;
    return closing;
}

std::string FixedFolderMarks::Begin() {
    if (m_folders.empty()) return {};
    m_record.OweUnfinishedNote(m_folders, m_noun);
    return m_hold.MarkUnfinished(m_what, 0, m_record.ItemCount());
}

void FixedFolderMarks::Ended(int index) {
    if (m_folders.empty() || !m_record.Written(index)) return;
    static_cast<void>(m_hold.MarkUnfinished(m_what, m_record.WrittenCount(), m_record.ItemCount()));
    m_record.OweUnfinishedNote(m_folders, m_noun);
    EndHereWhenATestAsks(test_exit::SubjectsWritten(m_record.WrittenCount()));
}

void FixedFolderMarks::Completed() {
    m_completed = true;
    if (m_folders.empty()) return;
    m_record.SettleOwedNote();
    // The rule of the header. One whose mark could not be taken away keeps it: its readers are refused.
    if (m_record.WrittenCount() == 0) {
        static_cast<void>(m_hold.MarkAsBeforeTheRun());
        return;
    }
    const std::vector<std::string> withEarlier = m_record.SkippedHoldingEarlierResults(m_folders);
    if (withEarlier.empty() && !m_record.NotDone())
        static_cast<void>(m_hold.MarkFinished());
    else
        m_record.SetKeptMarkNote(m_folders, withEarlier);
}

FixedFolderMarks::~FixedFolderMarks() {
    if (m_completed || m_folders.empty()) return;
    try {
        if (m_record.WrittenCount() == 0 && !m_writeBegan && !m_hold.MovedOut() && m_hold.MarkAsBeforeTheRun().empty())
            m_record.SetUnchangedNote(m_folders);
        else
            m_record.SetUnfinishedNote(m_folders, m_noun);
    } catch (...) {
        // Memory ran out for the note: the lock files keep the mark all the same.
    }
}
