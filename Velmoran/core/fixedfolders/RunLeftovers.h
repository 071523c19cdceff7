#pragma once
// What a writer killed part-way left in a fixed folder of the data root, cleared by the next run
// that holds the folder alone (core/fixedfolders/FixedFolderHold.h) before anything there moves or is written.
//
// A writer killed before its rename leaves its staged files (common/staged_file.h) in the subject
// folders. A writer that comes back to the same folder clears them, but a take-out would carry
// them away with the subject folder into TakenOut, where nothing is written again to clear them.
//
// Only the staged files proven abandoned go: made on this machine since its boot, in this
// process-id namespace, by a process that has ended. Holding the folder alone does not prove more:
// the hold is an advisory lock that binds only the runs that take it, and on a network file
// system it may bind this machine's runs alone, so a staged file whose process still runs, or
// cannot be told (another machine's, another namespace's, one made before this boot), may be a
// write in progress and stays. Every other file and folder stays as it is.

#include <filesystem>

// Removes the abandoned staged files in `fixedFolder` and in every folder below it, links not
// followed and the take-out's own folders (".TakingOut", ".TakenOut") passed over. Returns how
// many were removed.
int RemoveStagedFilesOfEndedRuns(const std::filesystem::path& fixedFolder);
