#pragma once
// One study per fixed folder of the data root ("DetrendCoved", "DetrendCoved4D", ...): such a folder
// holds the subject folders of the study last written into it and nothing else, so the next batch,
// which takes every subject folder it finds there, never takes a subject of another study.
//
// The study a run writes is recorded in the fixed folder's lock file (core/OutputFolderLock.h):
// the folder the run reads, and for a fixed folder read in turn, the study written into it.
// When a batch starts writing a fixed folder (holding it), the subject folders there that are not
// its study's are taken out: all of them when the study written into the folder before was another
// one, else those whose names none of the study's subjects gives (a subject the study does not
// have; also when no earlier study is known). Taken out means moved,
// whole and unchanged, into <data root>/TakenOut/<the fixed folder's path below the data root>/<the
// earlier study's folder name> (" (2)", " (3)", ... when that name is taken; "earlier run" when it
// is not known; a fixed folder that is a link to another file system keeps its TakenOut beside the
// folder it links to): nothing is deleted, and a person may move them back. Files beside the subject
// folders stay. A fixed folder whose subject folders the person makes for each study (the batch
// only writes into those there) keeps those the study has, whichever study was written before.

#include <filesystem>
#include <string>
#include <vector>

// A batch about to write a fixed folder.
struct FixedFolderWrite {
    std::filesystem::path fixedFolder;
    std::filesystem::path chosenFolder;     // the folder the batch reads its subjects from
    std::filesystem::path study;            // this run's study as the lock file records it (StudyOfRun)
    std::filesystem::path earlierStudy;     // the one recorded before (empty when not known)
    std::vector<std::string> subjectNames;  // the names the study's subject folders take in the fixed folder
    bool subjectFoldersMadeByThePerson = false;
};

struct TakenOutSubjects {
    std::vector<std::string> subjects;  // the folders moved, by name
    std::filesystem::path into;         // where they went
    bool otherStudy = false;            // the folder held another study (else subjects this one does not have)
    bool inPlace = false;               // the batch reads the fixed folder itself: nothing is taken out,
                                        // and the study written there stays the earlier one
};

// The study a run on `chosenFolder` writes: the folder itself, or for a fixed folder a batch wrote
// (3D to 4D reading DetrendCoved), "<folder> from <the study written into it>", so the batches
// down a chain tell one study at its start from the next. `studyWrittenThere` is that folder's
// record (empty for a folder no batch wrote).
std::filesystem::path StudyOfRun(const std::filesystem::path& chosenFolder, const std::string& studyWrittenThere);

// Takes out of the fixed folder what is not the study's, as above. False, with why in `error`,
// when a folder could not be moved: the batch then writes nothing (those moved before stay where
// they went and `taken` lists them).
bool TakeOutOtherStudies(const FixedFolderWrite& write, TakenOutSubjects& taken, std::string& error);

// What the batch's closing message says of them: "Sub01, Sub02 of the study /a/b written there
// before were moved out of <fixed folder> into <where>." Empty when nothing was moved.
std::string TakenOutNote(const FixedFolderWrite& write, const TakenOutSubjects& taken);
