#pragma once
// The hold a batch takes on the fixed folders of the data root it reads and writes
// ("DetrendCoved", "DetrendCoved4D", "3DTO4D", "FunNetwork", "ConstructionZQV", "NewData",
// "FunTransf4/<study>"), for its whole run. It is taken in two steps: Take holds every folder (and
// puts each back together), and then, once the run has listed its subjects, ClearForStudy clears
// each folder it writes for its study. What it guarantees:
//
//   * Studies never mix. A fixed folder holds what the study last written into it wrote there and
//     nothing else: before a run writes a study other than the one recorded there (or one not
//     recorded at all), what the earlier study left there, its subject folders and any other file
//     its runs wrote, is taken out (core/fixedfolders/FixedFolderTakeOut.h); for the same study, the subject
//     folders it does not have. A run works in place only on the very folder it writes; a study
//     chosen within a folder its run writes is refused before anything is held. Subjects whose
//     outputs would share a folder name (Sub01 and sub01) are refused before anything is moved out.
//   * No run changes a folder another run uses. A folder written is held alone; a folder read (the
//     chosen folder, when it is a fixed folder or lies within one) is shared with other readers
//     only (a reader on a data root it may not write, where no lock file can be made, reads
//     without a hold). A run refused names the run that holds the folder and moves nothing. Holds
//     are taken in one order and never waited for, so two runs never wait on each other.
//   * No study is written unrecorded. A run that writes a folder whose lock file it may neither
//     write nor replace (another user's, on a data root where only a file's owner may replace it)
//     is refused before it holds anything, naming the lock file and what to do: its results would
//     stand under the earlier study's record, for the next run of that study to write over. A lock
//     file that cannot be written (a full disk) refuses the clearing, and MarkUnfinished says so, so
//     that the run ends before it writes a subject its folder would not show unfinished.
//   * No file is lost to a kill, and no read takes part of a study. The study recorded for a folder
//     changes only once its earlier study is out, and a take-out a kill interrupted is put back
//     together first by the next run that holds the folder, reader or writer, before that run lists
//     its subjects.
//   * A folder a run left unfinished is not read as if it were finished. From its first subject to
//     its end, a run marks each folder it writes in its lock file's record with what it does, its
//     study and how many of its subjects it has written (MarkUnfinished), and a run that reads the
//     folder (or works on it in place for another study) is refused, naming that run and what to
//     do, while the mark stands. When a run takes the mark away (MarkFinished) or gives the folder
//     back the mark it had (MarkAsBeforeTheRun), and when it keeps it, is the rule of the unfinished
//     mark in batch/BatchRunRecord.h, which the batch frame keeps; a kill leaves the mark.
//   * Every move is told, once. MovedNote names every move the hold made, and every move an earlier
//     run made without telling it (a kill cut it short: the lock file keeps the move until the run
//     that made or found it has its note), whatever the run's end; a run refused tells those it
//     found in its refusal.

#include "core/fixedfolders/EarlierRunFolders.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class FixedFolderLock;
enum class FolderUse;

// What a run reads and writes.
struct FixedFolderRun {
    std::filesystem::path chosenFolder;                    // the folder it reads its subjects from
    std::vector<std::filesystem::path> writtenFolders;     // the fixed folders it writes
    bool subjectFoldersMadeByThePerson = false;            // it writes only into the subject folders there
};

class FixedFolderHold {
public:
    // Holds every fixed folder the run reads and writes, each put back together first. Null, with
    // why in `refusal` (followed by what was moved meanwhile), when it may not run: nothing of the
    // run's is then written.
    static std::unique_ptr<FixedFolderHold> Take(const FixedFolderRun& run, std::string& refusal);
    // Clears each folder the run writes for its study, whose subjects are `subjectFolders` (each
    // written as SubjectOutputName). False, with why in `refusal` (followed by what was moved),
    // when it may not: nothing of the run's is then written.
    bool ClearForStudy(const std::vector<std::filesystem::path>& subjectFolders, std::string& refusal);
    // Marks each folder the run writes as holding this run unfinished, `written` of its `subjects`
    // subjects written so far (what the run does, `what`, names it to a reader refused meanwhile).
    // Empty when marked; otherwise why a lock file could not be written (its earlier text stands).
    std::string MarkUnfinished(const std::string& what, int written, int subjects);
    // The run has completed: the folders it writes lose the mark. Why not, as MarkUnfinished says it.
    std::string MarkFinished();
    // The run wrote no subject, and changed nothing a reader could take (it completed, or it ended
    // before its first subject and moved nothing out): each folder it writes gets back the mark it
    // had before the run's first MarkUnfinished (an earlier run's stays; a folder without one has
    // none). Why not, as MarkUnfinished says it.
    std::string MarkAsBeforeTheRun();
    // What the records of the folders it writes said of earlier runs before ClearForStudy recorded
    // this run's study there (core/fixedfolders/EarlierRunFolders.h), for the removal of earlier outputs.
    const EarlierRunFolders& EarlierRuns() const { return m_earlierRuns; }
    // Whether the hold moved anything out of a folder it holds (an earlier study, subjects the study
    // does not have): the folder then holds less than it held before the run.
    bool MovedOut() const { return m_movedOut; }
    ~FixedFolderHold();  // releases the folders; the moves told by now leave their lock files
    FixedFolderHold(const FixedFolderHold&) = delete;
    FixedFolderHold& operator=(const FixedFolderHold&) = delete;

    // "Sub01, Sub02 of the study /a/b written there before were moved out of ... into ...", a line a
    // move; empty when nothing moved.
    const std::string& MovedNote() const { return m_movedNote; }
    // The moves `told` names (a MovedNote told before the hold ends, as by a run that ends without
    // waiting for its job) leave the lock files, so no later run tells them again. Any thread.
    void MovesTold(const std::string& told);

private:
    struct HeldFolder {
        std::filesystem::path folder;
        FolderUse use;
        std::unique_ptr<FixedFolderLock> lock;
        bool heldAlone;  // this run held it alone at first, and tells its untold moves
    };
    explicit FixedFolderHold(FixedFolderRun run);
    bool Hold(const std::filesystem::path& folder, FolderUse use, std::string& refusal);
    bool PutBackTogether(const std::filesystem::path& folder, const FixedFolderLock& lock, std::string& refusal);
    bool Clear(const HeldFolder& written, const std::string& study, const std::vector<std::string>& subjectNames,
               std::string& refusal);
    void Refuse(const std::string& why, std::string& refusal) const;

    FixedFolderRun m_run;
    // The folders held, in the order taken (a reader without a hold, see above, is not among them).
    std::vector<HeldFolder> m_held;
    std::string m_movedNote;
    bool m_movedOut = false;
    std::string m_study;  // the study the run writes, once ClearForStudy has found it
    // Each held folder's lock file text before the run's first MarkUnfinished, in m_held's order.
    std::vector<std::string> m_textsBeforeTheMark;
    EarlierRunFolders m_earlierRuns;
};
