#pragma once
// The small study the model's tests share: a data root written by prepare-data-root and three
// subjects on its WBA.nii / WAAL.nii grids with 40-volume float32 series
// (testdata/model/make_model_study.py). It is made once per build for every test process (a lock
// keeps concurrent processes from making it twice; a stamp remakes it when the tool or the script
// changes), and only read. Helpers make variants of it.

#include <filesystem>
#include <string>

struct ModelStudy {
    std::filesystem::path preparedRoot;  // the data root with the atlases (no model files)
    std::filesystem::path study;         // Sub1 .. Sub3
    std::string problem;                 // why it could not be made; empty when it was
};

constexpr int kStudySubjects = 3;
constexpr int kStudyVolumes = 40;

// Made when needed; never written to by the tests.
const ModelStudy& SharedModelStudy();

// A new study folder holding `subjects` subject folders whose files are symbolic links to those of
// the shared study (Sub1 .. Sub<subjects>); a test removes or replaces links, never the files.
void LinkSubjects(const std::filesystem::path& into, int subjects);

// Another study of the shared study's subjects in another order: its Sub1 links the files of the
// shared Sub2, its Sub2 those of Sub3, its Sub3 those of Sub1. It has as many subjects, and each of
// its model's blocks differs from the shared model's block at that place.
void LinkRotatedSubjects(const std::filesystem::path& into);

// Runs testdata/model/make_model_study.py with these arguments; its exit status (and its error
// output in `error`).
int RunStudyScript(const std::string& arguments, std::string& error);
