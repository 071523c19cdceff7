#pragma once
// The text of a fixed folder's lock file (core/fixedfolders/FixedFolderLock.h), read and written here alone. It
// holds four kinds of line, in this order:
//
//   * the study recorded: the study written into the folder, the first line (empty for none);
//   * the study being written: a second line while a run clears the folder for another study, so a
//     run refused meanwhile can name it;
//   * "unfinished: <written> of <subjects>", a tab, what the run does, a tab and its study: a run
//     that began writing the folder and has not completed, whose subjects there stand beside the
//     rest of an earlier run's;
//   * "untold move: <where it went>", a tab and the note that tells it: a move of an earlier study
//     out of the folder that no run has told yet, a line a move (core/fixedfolders/FixedFolderTakeOut.h).
//
// The first three make the record; the untold moves follow it. Studies (core/fixedfolders/FixedFolderStudy.h),
// what a run does and the notes are each kept on their line with backslashes, tabs and line breaks
// escaped (core/OneLineText.h), so every byte is kept and no text reads as a line of another kind.
// Any line that begins with "untold move: ", and a line after the first that begins with
// "unfinished: ", is read as that kind, never as a study; a record without an unfinished line is a
// finished run's.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The study recorded (the first line).
std::string RecordedStudy(const std::string& lockFileText);
// The study of the run that writes the folder now (its second line), else the recorded one.
std::string StudyBeingWritten(const std::string& lockFileText);
// A record of `recorded`, and of `beingWritten` when a run writes another study meanwhile.
std::string StudyRecordText(const std::string& recorded, const std::string& beingWritten = {});

// A run that began writing a fixed folder and has not completed.
struct UnfinishedRun {
    std::string what;   // what the run does, as its failure messages name it ("regress out the covariates")
    std::string study;  // the study it writes (StudyOfRun)
    int written = 0;    // the subjects it had written
    int subjects = 0;   // of its subjects
};
// The unfinished run the text names; none when it names none.
std::optional<UnfinishedRun> UnfinishedRunOf(const std::string& lockFileText);
// The record `record` with the line of `run` in place of any there, or without one.
std::string WithUnfinishedRun(const std::string& record, const std::optional<UnfinishedRun>& run);

// A move of an earlier study out of the folder that no run has told yet: where it went, and the note
// that tells it.
struct UntoldMove {
    std::filesystem::path into;
    std::string note;
};
// The record: the text without its untold moves.
std::string RecordOf(const std::string& lockFileText);
// The untold moves the text names (a line of the mark without its tab is none).
std::vector<UntoldMove> UntoldMovesOf(const std::string& lockFileText);
// The whole text: `record` followed by the lines of `moves`.
std::string WithUntoldMoves(const std::string& record, const std::vector<UntoldMove>& moves);
