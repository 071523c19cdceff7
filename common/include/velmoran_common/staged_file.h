#pragma once
// A file written under a temporary name beside its target and renamed onto the target only when it
// is complete, so the target's name never holds a half-written file: a writer that fails, throws or
// is killed leaves the old target (or none) and at most a file carrying the staging tag.
//
//     StagedFile staged(target);
//     if (!staged.Failure().empty()) return false;        // refused before any work: Failure() says why
//     if (!WriteEverything(staged.Path())) return false;  // the destructor removes the staged file
//     return staged.Commit();                              // rename onto the target
//
// The replaced file is treated as a write into it would treat it: a target this user may not write
// (a read-only file, a folder without write permission) is refused with the system's reason, and a
// replaced file keeps its permission bits (and its owner and group where this process may set them).
// A target that is a symbolic link is written through the link: the file it finally points to is
// replaced and the link stays.
//
// The temporary name lies in the folder of the file replaced (so the rename never crosses file
// systems) and is made exclusively (O_EXCL): "<name>.staged<host><pid>_<random>", where <host> (six
// letters or digits) stands for this machine's boot and process-id namespace. Writers whose library
// picks the format by the name's ending (gzip by ".gz") keep the final extension:
// "<stem>.staged<host><pid>_<random><ext>". A long name gives up the end of its stem so that the
// staged name is no longer than the target's (it fits wherever the target fits). A short name in a
// folder path so long that the staged path would pass PATH_MAX where the target's does not is
// reached through a descriptor of its folder: Path() is then "/proc/self/fd/<n>/<staged name>",
// valid while this object lives, and the file carries the same staged name.
//
// A process killed while it wrote (SIGKILL, a power cut) leaves its staged file. The first staged
// file a process makes in a folder removes the staged files there that are proven abandoned: made on
// this machine, since its last boot, in this process-id namespace, by a process that has ended.
// Everything else stays: staged files of running processes, of other machines sharing the folder,
// of other namespaces (containers), and every other file.

#include <filesystem>
#include <string>

enum class StagedEnding {
    Tagged,         // "a.nii" -> "a.nii.staged<host><pid>_<r>": ends in no extension a scanner takes
    KeepExtension,  // "a.nii.gz" -> "a.nii.staged<host><pid>_<r>.gz": the writer still sees ".gz"
};

class StagedFile {
public:
    // Checks the target and makes the (empty) staged file; Failure() tells whether that worked.
    explicit StagedFile(std::filesystem::path target, StagedEnding ending = StagedEnding::Tagged);
    // Removes the staged file unless it was committed.
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Where the writer writes (see above for a path that would pass PATH_MAX).
    const std::filesystem::path& Path() const { return m_staged; }
    // The path given to the constructor (a link stays the link; see Replaced()).
    const std::filesystem::path& Target() const { return m_target; }
    // The file a Commit replaces: Target() with its symbolic links followed.
    const std::filesystem::path& Replaced() const { return m_replaced; }

    // Renames the staged file onto the target (replacing it). False when the target is refused or
    // the rename fails; the staged file is then removed, the target is as it was and Failure() says
    // why. A second call returns false.
    bool Commit();
    // Removes the staged file now (a failed write); the target is untouched.
    void Discard();

    // Empty while the target can be written; otherwise the reason it cannot, in the system's words
    // ("Permission denied", "No space left on device", "File name too long").
    const std::string& Failure() const { return m_failure; }

private:
    std::filesystem::path m_target;
    std::filesystem::path m_replaced;
    std::filesystem::path m_staged;
    std::string m_failure;
    bool m_settled = false;
    int m_folderDescriptor = -1;  // the folder's, when Path() goes through it
};

// The process id a staged file's name carries when it was made on this machine since its last
// boot, in this process-id namespace ("a.nii.staged<this host>4711_k2qz" gives 4711); 0 for a
// staged name of another machine or namespace and for a name that is no staged file's.
long StagedFileProcess(const std::string& fileName);

// Whether a file of this name is a staged file proven abandoned (see above): its process, of this
// machine, boot and namespace, has ended.
bool IsAbandonedStagedFile(const std::string& fileName);

// Removes the staged files in `folder` proven abandoned (see above). Returns how many were removed.
int RemoveStaleStagedFiles(const std::filesystem::path& folder);

// The staged name a process `pid` of this machine and namespace gives `targetName` (a random part
// included): for a file made beside its target other than through StagedFile, which the next writer
// removes should its process end before the rename, and for tests that leave such a file.
std::string StagedNameOfProcess(const std::string& targetName, long pid);

// The system's text for an error number ("No space left on device").
std::string SystemErrorText(int error);

// For tests that stop a writer between its temporary write and its rename: `hook` is called by
// every Commit just before the rename, with the staged and the target path. nullptr removes it.
using StagedCommitHook = void (*)(const std::filesystem::path& staged, const std::filesystem::path& target);
void SetStagedCommitHookForTesting(StagedCommitHook hook);
