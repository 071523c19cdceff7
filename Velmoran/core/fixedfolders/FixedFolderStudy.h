#pragma once
// Which study a fixed folder of the data root holds, and which study a run works on.
//
// A study is the folder a run reads its subjects from, spelled one way however the run was given
// it: made absolute, its links resolved, when the run starts (two folders are two studies wherever
// the run starts, one folder reached through a link is one). A folder within the data root or a
// fixed folder of it, however reached, is spelled "<data root>/..." so that a data root copied or
// moved elsewhere keeps its own chain. A fixed folder that a batch wrote is read in turn as
// "<folder> from <the study written into it>", so the batches down a chain tell one study at its
// start from the next.
//
// The study written into a fixed folder is recorded in its lock file (core/fixedfolders/LockFileText.h), with
// its backslashes and line breaks escaped, so every byte of a folder name is kept and two folders are
// never one study. A record in any other spelling is simply another study: its subjects are moved
// out, not mixed.

#include <filesystem>
#include <string>

// The fixed folder of the data root `folder` is or lies within, however it is reached
// (core/fixedfolders/FolderIdentity.h), spelled "<data root>/DetrendCoved"; empty when none.
std::filesystem::path FixedFolderOf(const std::filesystem::path& folder);

// The one spelling of the study folder `chosenFolder`.
std::string StudyOfFolder(const std::filesystem::path& chosenFolder);
// The study a run on `chosenFolder` works on: StudyOfFolder, or for a folder a batch wrote
// "<that> from <studyWrittenThere>" (its record; empty for a folder no batch wrote).
std::string StudyOfRun(const std::filesystem::path& chosenFolder, const std::string& studyWrittenThere);

// A study as the person reads it: "<data root>" shown as this data root.
std::string ShownStudy(const std::string& study);
// The folder a study's run read its subjects from, as this data root shows it: the study folder, or
// for a study read from a fixed folder ("<folder> from <study>") that fixed folder. Where a folder's
// own name holds " from ", the reading that names a folder that is there is taken.
std::filesystem::path StudyFolder(const std::string& study);
// The study's own folder name as a listing shows it ("." and ".." resolved, without leading dots),
// for the folder its subjects are taken out into ("" when not known).
std::string StudyFolderName(const std::string& study);
