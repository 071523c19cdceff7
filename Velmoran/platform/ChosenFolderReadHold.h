#pragma once
// A job that reads what lies in a folder the person chose (its subjects, its files) holds, for its
// whole run, the fixed folder of the data root that folder is or lies within (core/fixedfolders/FixedFolderHold.h),
// shared with other readers: no run writes another study into it meanwhile, and the job does not
// start while a run writes it. Taken on the window thread right before the job starts and before
// anything there is read (a hold never waits); the job keeps it by capturing it, so it is let go
// with the job's function when the job ends (or when the job does not start).

#include "core/fixedfolders/FixedFolderHold.h"

#include <filesystem>
#include <memory>

class UserPrompts;

// The hold (one that holds nothing for a folder outside the fixed folders). Null when the folder may
// not be read now: the person has been told why, naming the run that writes it, and nothing starts.
std::shared_ptr<FixedFolderHold> HoldChosenFolderForReading(const std::filesystem::path& chosen, UserPrompts& prompts);
