#pragma once
// The take-out: what an earlier study left in a fixed folder of the data root, moved out whole and
// unchanged, never deleted, so that the folder holds one study's. When the folder changes study,
// that is everything there (its subject folders and whatever else its runs wrote, such as a series
// workbook, hidden files included); for the same study, the subject folders it does not have (a hidden
// folder, such as a desktop's ".Trash-1000", is no subject folder and stays). The folders a disk or a
// share keeps for itself ("lost+found", a NAS's "@eaDir", velmoran_common/folder_listing.h) are no
// study's and stay, whichever study came before.
//
// They leave together: gathered in ".TakingOut" inside the fixed folder (a rename each, on the
// folder's own file system), then that folder is renamed, in one step, to where they go. A kill
// while they are gathered leaves ".TakingOut", which the next run that holds the folder empties
// back into it first (FinishInterruptedTakeOut), so the folder is again as it was before; the study
// recorded for the folder changes only once the take-out is complete (core/fixedfolders/FixedFolderHold.h). A
// move that fails puts back what was gathered and leaves no folder of its own behind. Right before
// the one rename, the caller is told where they are about to go (to keep that move findable by a
// later run should a kill cut this one short).
//
// Where they go: the first of these on the fixed folder's own file system, so a rename takes them.
// <data root>/TakenOut/<the fixed folder's path below the data root>/<the earlier study's folder
// name>; else (a fixed folder that is a link to another file system) TakenOut beside the folder it
// links to; else (a fixed folder at the top of its file system, a mount point or a link to one, or
// a TakenOut on another file system) ".TakenOut" inside the fixed folder. A name taken already is
// numbered " (2)", " (3)", ..., the study's name shortened (whole characters) where the number would
// not fit the file system's name limit; "earlier run" stands for a study not known.
//
// The take-out's own folders (".TakingOut", ".TakenOut", and TakenOut with the folders in it on the
// way) are acted on only when they are folders: a link there (to a person's folder, perhaps), a file
// or anything else is refused, naming it, and nothing moves. Where another user's folder stands in
// the way (one this user may not write, on a data root several users share), the refusal names its
// owner and the chmod to ask for (core/fixedfolders/WritePermissionRequest.h); where several do (the
// fixed folder and its subject folders, made by another member under umask 022), one refusal names
// them all, with one chmod, before anything moves.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// A run about to write a fixed folder for `study`.
struct TakeOutRequest {
    std::filesystem::path fixedFolder;
    std::string study;                      // this run's study (core/fixedfolders/FixedFolderStudy.h)
    std::string earlierStudy;               // the one recorded before (empty when not known: another study)
    std::vector<std::string> subjectNames;  // the names the study's subject folders take in the fixed folder
    bool subjectFoldersMadeByThePerson = false;  // the run writes only into those there
};

struct TakenOutSubjects {
    std::vector<std::string> subjects;  // what was moved (subject folders, and files of another study), by name
    std::filesystem::path into;         // where they went
    std::string ofStudy;                // the study they were written for ("" when not known)
    bool otherStudy = false;            // the folder held another study (else subjects this one does not have)
};

// Called right before the one rename, with what is about to move and where. Empty when the move may
// be made; otherwise why it may not (the move could not be recorded for a later run to find), and
// nothing moves.
using BeforeTheMove = std::function<std::string(const TakenOutSubjects& aboutToMove)>;

// Takes out what is not the study's: everything there when the study recorded before was another
// one or is not known (unless the person makes the subject folders), else the subject folders whose
// names none of the study's subjects gives. False, with why in `error`, when they could not be
// moved: nothing moved.
bool TakeOutOtherStudies(const TakeOutRequest& request, TakenOutSubjects& taken, std::string& error,
                         const BeforeTheMove& beforeTheMove = {});

// Empties the ".TakingOut" a killed run left in `fixedFolder` back into it; an entry whose name is
// taken there meanwhile goes on, with the others left, to where the take-out of `recordedStudy`
// sends them (`taken` says so). False, with why, when that fails.
bool FinishInterruptedTakeOut(const std::filesystem::path& fixedFolder, const std::string& recordedStudy,
                              TakenOutSubjects& taken, std::string& error, const BeforeTheMove& beforeTheMove = {});

// Whether a folder in a fixed folder is the take-out's own (".TakingOut", ".TakenOut"): no subject.
bool IsTakeOutFolder(const std::filesystem::path& folder);

// What the closing message says of them: "Sub01, Sub02 of the study /a/b written there before
// were moved out of <fixed folder> into <where>." Empty when nothing was moved.
std::string TakenOutNote(const std::filesystem::path& fixedFolder, const TakenOutSubjects& taken);
