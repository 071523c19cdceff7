#pragma once
// A file written under a temporary name beside its target and renamed onto the target only when it
// is complete, so the target's name never holds a half-written file: a writer that fails, throws or
// is killed leaves the old target (or none) and at most a file carrying the staging tag.
//
//     StagedFile staged(target);
//     if (!WriteEverything(staged.Path())) return false;  // the destructor removes the staged file
//     return staged.Commit();                              // rename onto the target
//
// The temporary name lies in the target's folder (so the rename never crosses file systems) and is
// unique per process and per object: "<name>.staged<pid>_<n>". Writers whose library picks the
// format by the name's ending (gzip by ".gz") keep the final extension: "<stem>.staged<pid>_<n><ext>".
//
// A process killed while it wrote (SIGKILL, a power cut) leaves its staged file. The first staged
// file a process makes in a folder removes the staged files there whose process has ended; those
// of running processes, and every other file, stay.

#include <filesystem>
#include <string>

enum class StagedEnding {
    Tagged,         // "a.nii" -> "a.nii.staged<pid>_<n>": ends in no extension a scanner takes
    KeepExtension,  // "a.nii.gz" -> "a.nii.staged<pid>_<n>.gz": the writer still sees ".gz"
};

class StagedFile {
public:
    explicit StagedFile(std::filesystem::path target, StagedEnding ending = StagedEnding::Tagged);
    // Removes the staged file unless it was committed.
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Where the writer writes.
    const std::filesystem::path& Path() const { return m_staged; }
    const std::filesystem::path& Target() const { return m_target; }

    // Renames the staged file onto the target (replacing it). False when the rename fails; the
    // staged file is then removed and the target is as it was. A second call returns false.
    bool Commit();
    // Removes the staged file now (a failed write); the target is untouched.
    void Discard();

private:
    std::filesystem::path m_target;
    std::filesystem::path m_staged;
    bool m_settled = false;
};

// The process id a staged file's name carries ("a.nii.staged4711_3" gives 4711); 0 for a name that
// is no staged file's.
long StagedFileProcess(const std::string& fileName);

// Removes the staged files in `folder` whose process has ended. Returns how many were removed.
int RemoveStaleStagedFiles(const std::filesystem::path& folder);

// For tests that stop a writer between its temporary write and its rename: `hook` is called by
// every Commit just before the rename, with the staged and the target path. nullptr removes it.
using StagedCommitHook = void (*)(const std::filesystem::path& staged, const std::filesystem::path& target);
void SetStagedCommitHookForTesting(StagedCommitHook hook);
