#pragma once
// One study per fixed folder of the data root ("DetrendCoved", "DetrendCoved4D", ...): such a folder
// holds the subject folders of the study last written into it and nothing else, so the next batch,
// which takes every subject folder it finds there, never takes a subject of another study.
//
// When a batch starts writing a fixed folder (holding it, core/OutputFolderLock.h), the subject
// folders there that are not its study's are taken out: all of them when the study written into
// the folder before was another one, else those whose names none of the study's subjects gives (a
// subject the study does not have; also when no earlier study is known). Taken out means moved,
// whole and unchanged, into <data root>/TakenOut/<the fixed folder's path below the data root>/<the
// earlier study's folder name> (" (2)", " (3)", ... when that name is taken; "earlier run" when it
// is not known; a fixed folder that is a link to another file system keeps its TakenOut beside the
// folder it links to): nothing is deleted, and a person may move them back. Files beside the subject
// folders stay. A fixed folder whose subject folders the person makes for each study (the batch
// only writes into those there) keeps those the study has, whichever study was written before.

#include <filesystem>
#include <string>
#include <vector>

struct TakenOutSubjects {
    std::vector<std::string> subjects;  // the folders moved, by name
    std::filesystem::path into;         // where they went
    bool otherStudy = false;            // the folder held another study (else subjects this one no longer has)
};

// Takes out of `fixedFolder` what is not `study`'s, as above. `earlierStudy` is the study written
// into it before (empty when not known); `subjectNames` are the names the study's subject folders
// take there; `madeByThePerson` tells a folder whose subject folders the person makes. False,
// with why in `error`, when a folder could not be moved: the batch then writes nothing (those
// moved before stay where they went and `taken` lists them).
bool TakeOutOtherStudies(const std::filesystem::path& fixedFolder, const std::filesystem::path& study,
                         const std::filesystem::path& earlierStudy, const std::vector<std::string>& subjectNames,
                         bool madeByThePerson, TakenOutSubjects& taken, std::string& error);

// What the batch's closing message says of them: "Sub01, Sub02 of the study /a/b written there
// before were moved out of <fixed folder> into <where>." Empty when nothing was moved.
std::string TakenOutNote(const std::filesystem::path& fixedFolder, const std::filesystem::path& earlierStudy,
                         const TakenOutSubjects& taken);
