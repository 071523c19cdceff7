#pragma once
// A subject's output folder made for its step: it goes again when the step ends with nothing in it
// (the subject failed, or wrote nothing), so that a reader never takes an empty folder for a subject
// of the study. A folder that was there before stays, whatever it holds.

#include <filesystem>

class MadeSubjectFolder {
public:
    MadeSubjectFolder() = default;
    ~MadeSubjectFolder();  // removes the folder made here when it is empty
    MadeSubjectFolder(const MadeSubjectFolder&) = delete;
    MadeSubjectFolder& operator=(const MadeSubjectFolder&) = delete;

    // Makes `folder` and every missing folder above it; false when it is not there afterwards.
    bool Make(const std::filesystem::path& folder);

private:
    std::filesystem::path m_made;  // made by Make, not there before
};
