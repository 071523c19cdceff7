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
// The study written into a fixed folder is recorded in the first line of its lock file
// (core/FixedFolderLock.h); while a run writes the folder, a second line names that run's study,
// so a run refused meanwhile can name it. A study is written on its line with its backslashes and
// line breaks escaped (core/OneLineText.h), so every byte of a folder name is kept and two folders
// are never one study.
// A record in any other spelling is simply another study: its subjects are moved out, not mixed.
//
// A run that writes the folder and has not completed (stopped, failed, killed) leaves a line after
// them, "unfinished: <written> of <subjects>", a tab, what the run does, a tab and its study: the
// folder then holds some subjects of that run beside the rest of an earlier one. A record without
// that line (every lock file written before there was one) is a finished run's.

#include <filesystem>
#include <optional>
#include <string>

// The fixed folder of the data root `folder` is or lies within, however it is reached
// (core/FolderIdentity.h), spelled "<data root>/DetrendCoved"; empty when none.
std::filesystem::path FixedFolderOf(const std::filesystem::path& folder);

// The one spelling of the study folder `chosenFolder`.
std::string StudyOfFolder(const std::filesystem::path& chosenFolder);
// The study a run on `chosenFolder` works on: StudyOfFolder, or for a folder a batch wrote
// "<that> from <studyWrittenThere>" (its record; empty for a folder no batch wrote).
std::string StudyOfRun(const std::filesystem::path& chosenFolder, const std::string& studyWrittenThere);

// The study a lock file's text records (its first line).
std::string RecordedStudy(const std::string& lockFileText);
// The study of the run a lock file's text names as writing the folder now (else the recorded one).
std::string StudyBeingWritten(const std::string& lockFileText);
// The lock file's text: `recorded`, and `beingWritten` when a run writes another study meanwhile.
std::string StudyRecordText(const std::string& recorded, const std::string& beingWritten = {});

// A run that began writing a fixed folder and has not completed.
struct UnfinishedRun {
    std::string what;   // what the run does, as its failure messages name it ("regress out the covariates")
    std::string study;  // the study it writes (StudyOfRun)
    int written = 0;    // the subjects it had written
    int subjects = 0;   // of its subjects
};
// The unfinished run a lock file's text names; none when it names none.
std::optional<UnfinishedRun> UnfinishedRunOf(const std::string& lockFileText);
// The lock file's text `record` (StudyRecordText) with the line of `run` in place of any there, or
// without one.
std::string WithUnfinishedRun(const std::string& record, const std::optional<UnfinishedRun>& run);

// A study as the person reads it: "<data root>" shown as this data root.
std::string ShownStudy(const std::string& study);
// The study's own folder name as a listing shows it ("." and ".." resolved, without leading dots),
// for the folder its subjects are taken out into ("" when not known).
std::string StudyFolderName(const std::string& study);
