#pragma once
// Whether a fixed folder a run of this process writes held, by its record, an earlier run of the
// program when the run took it (core/fixedfolders/LockFileText.h: a study recorded, or a run left
// unfinished). A run records its own study before its first subject, so by then the lock file no
// longer tells; the hold notes a folder whose record named none for as long as it writes it, and
// the removal of earlier outputs (core/EarlierOutputs.h) asks here: in such a folder no run wrote
// anything, so a file of a batch's numbering there (a person's W4D05.nii in a subject folder of
// FunNetwork, which the person makes and fills) is the person's, never an earlier run's.

#include <filesystem>

// While it lives, `fixedFolder` is one whose record named no earlier run. Any thread.
class NoEarlierRunRecorded {
public:
    explicit NoEarlierRunRecorded(const std::filesystem::path& fixedFolder);
    ~NoEarlierRunRecorded();
    NoEarlierRunRecorded(const NoEarlierRunRecorded&) = delete;
    NoEarlierRunRecorded& operator=(const NoEarlierRunRecorded&) = delete;

private:
    std::filesystem::path m_folder;
};

// Whether a run of this process writes `fixedFolder` (however spelled) and found no earlier run
// recorded there. Any thread.
bool RecordNamedNoEarlierRun(const std::filesystem::path& fixedFolder);
