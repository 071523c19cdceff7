#pragma once
// The hold a batch takes on the fixed folders of the data root it reads and writes
// ("DetrendCoved", "DetrendCoved4D", "3DTO4D", "FunNetwork", "ConstructionZQV", "NewData",
// "FunTransf4/<study>"), for its whole run. What it guarantees:
//
//   * Studies never mix. A fixed folder holds the subject folders of the study last written into
//     it and nothing else: before a run writes a study other than the one recorded there, the
//     earlier study's subject folders are taken out (core/FixedFolderTakeOut.h); for the same
//     study, those it does not have. Subjects whose outputs would share a folder name (Sub01 and
//     sub01) are refused before anything is held or moved.
//   * No run changes a folder another run uses. A folder written is held alone; a folder read (the
//     chosen folder, when it is a fixed folder or lies within one) is shared with other readers
//     only (a reader on a data root it may not write, where no lock file can be made, reads
//     without a hold). A run refused names the run that holds the folder and moves nothing. Holds are taken in
//     one order and never waited for, so two runs never wait on each other.
//   * No file is lost to a kill. The study recorded for a folder changes only once its earlier
//     study is out, and a take-out a kill interrupted is put back together first by the next run
//     that holds the folder, reader or writer.
//   * Every move is told: MovedNote names what moved and where, whatever the run's end.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class FixedFolderLock;

// What a run reads and writes.
struct FixedFolderRun {
    std::filesystem::path chosenFolder;                    // the folder it reads its subjects from
    std::vector<std::filesystem::path> writtenFolders;     // the fixed folders it writes
    std::vector<std::filesystem::path> subjectFolders;     // its subjects, each written as SubjectOutputName
    bool subjectFoldersMadeByThePerson = false;            // it writes only into the subject folders there
};

// The fixed folder of the data root `folder` is or lies within; empty when none.
std::filesystem::path FixedFolderOf(const std::filesystem::path& folder);

class FixedFolderHold {
public:
    // Holds the run's fixed folders and takes out of those it writes what is not its study's.
    // Null, with why in `refusal` (and what was moved before in `movedNote`), when it may not run:
    // nothing of the run's is then written.
    static std::unique_ptr<FixedFolderHold> Take(const FixedFolderRun& run, std::string& refusal,
                                                 std::string& movedNote);
    ~FixedFolderHold();  // releases the folders
    FixedFolderHold(const FixedFolderHold&) = delete;
    FixedFolderHold& operator=(const FixedFolderHold&) = delete;

    // "Sub01, Sub02 of the study /a/b written there before were moved out of ... into ...", a line a
    // fixed folder; empty when nothing moved.
    const std::string& MovedNote() const { return m_movedNote; }

private:
    FixedFolderHold() = default;
    std::vector<std::unique_ptr<FixedFolderLock>> m_locks;
    std::string m_movedNote;
};
