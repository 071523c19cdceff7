#pragma once
// The steps at which a test may end the process as a kill would, VELMORAN_TEST_EXIT_AT=<step>, or
// stop it as SIGTERM would, VELMORAN_TEST_STOP_AT=<step>. The one list the program and its tests
// share. Nothing happens without those variables.

#include <string>
#include <string_view>

namespace test_exit {

// A subject's outputs staged, before the first is put in place (core/SubjectOutputs.h).
inline constexpr char kSubjectStaged[] = "subject staged";
// After the count-th file of a subject's staged outputs was put in place (from 1).
inline std::string PutInPlace(int count) { return "put in place " + std::to_string(count); }
// The record of what a result was made from written beside it, before its files are put in place
// (core/RecordedCommit.h).
inline constexpr char kRecordWritten[] = "record written";

// A batch's count-th item (from 1) taken for its computation (its step, or its compute stage),
// before that starts.
inline std::string ComputingItem(int count) { return "computing item " + std::to_string(count); }

// A batch that writes fixed folders, after its count-th subject was written and counted in their
// lock files (core/fixedfolders/FixedFolderHold.h MarkUnfinished).
inline std::string SubjectsWritten(int count) { return "subjects written " + std::to_string(count); }

// The take-out (core/fixedfolders/FixedFolderTakeOut.h), in its order.
inline constexpr char kGathering[] = "gathering";                  // ".TakingOut" made, nothing in it yet
inline std::string Gathered(int count) {                           // after the count-th entry went into it
    return "gathered " + std::to_string(count);
}
inline constexpr char kAllGathered[] = "all gathered";             // every entry in ".TakingOut"
inline constexpr char kMoveAnnounced[] = "move announced";         // the untold move in the lock file, before the rename
inline constexpr char kTakenOut[] = "taken out";                   // after the one rename, before the record
inline constexpr char kRecorded[] = "recorded";                    // the new study recorded

}  // namespace test_exit

// Ends the process at once (SIGKILL) when VELMORAN_TEST_EXIT_AT names `step`, or asks its run to
// stop (SIGTERM, which a headless run turns into its stop request) the first time VELMORAN_TEST_STOP_AT
// does, after a line on the standard error that names it.
void EndHereWhenATestAsks(std::string_view step);
