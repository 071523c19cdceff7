#pragma once
// What the records of the fixed folders a run writes said of earlier runs when the run took them
// (core/fixedfolders/LockFileText.h: a study recorded, or a run left unfinished). A run records its
// own study before its first subject, so by then the lock files no longer tell: the hold keeps what
// they said (FixedFolderHold::EarlierRuns), the batch frame gives it to each item's step
// (batch/BatchItem.h), and the removal of earlier outputs (core/EarlierOutputs.h) judges by it whether
// a file of a batch's numbering in those folders may go.

#include <filesystem>
#include <vector>

struct EarlierRunFolders {
    // Fixed folders whose record named no earlier run: no run of the program wrote there, so every
    // file there is the person's (a W4D05.nii in a subject folder of FunNetwork on its first run).
    std::vector<std::filesystem::path> noEarlierRun;
};
