#pragma once
// One work item of a batch run (BatchJob.h): what the step works on, the name the closing message
// uses for it, and what the step needs to know of the fixed folders the run writes.

#include "core/fixedfolders/EarlierRunFolders.h"

#include <filesystem>
#include <string>

struct BatchItem {
    std::filesystem::path path;
    std::string name;
    // What the records of the fixed folders the run writes said of earlier runs when it took them,
    // set by the frame once it holds them: a step that writes there gives it to its SubjectOutputs
    // (core/SubjectOutputs.h), so that nothing of the person's goes as an earlier run's output.
    EarlierRunFolders earlierRuns = {};
};
