#pragma once
// A subject's output folder made for its step: it goes again when the step ends with nothing in it
// (the subject failed, or wrote nothing), so that a reader never takes an empty folder for a subject
// of the study. A folder that was there before stays, whatever it holds.
//
// An output folder that is a symbolic link is refused: the step would write where the link leads,
// over what is there (a link onto the subject's input folder has the band-pass write its filtered
// series over the series it reads), and not into the folder the batch writes.

#include <filesystem>
#include <string>

class MadeSubjectFolder {
public:
    MadeSubjectFolder() = default;
    ~MadeSubjectFolder();  // removes the folder made here when it is empty
    MadeSubjectFolder(const MadeSubjectFolder&) = delete;
    MadeSubjectFolder& operator=(const MadeSubjectFolder&) = delete;

    // Makes `folder` and every missing folder above it; false when it is not there afterwards, or
    // when it is a link (Failure() then says why).
    bool Make(const std::filesystem::path& folder);
    // Why the last Make failed, naming the folder.
    const std::string& Failure() const { return m_failure; }

private:
    std::filesystem::path m_made;  // made by Make, not there before
    std::string m_failure;
};
