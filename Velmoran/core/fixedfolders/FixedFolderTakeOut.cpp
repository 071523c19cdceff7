#include "core/fixedfolders/FixedFolderTakeOut.h"

#include "core/fixedfolders/FixedFolderStudy.h"
#include "core/fixedfolders/FolderIdentity.h"
#include "core/fixedfolders/WritePermissionRequest.h"
#include "core/TestExitSteps.h"
#include "velmoran_common/counted_noun.h"
#include "velmoran_common/data_root.h"
#include "velmoran_common/folder_listing.h"
#include "velmoran_common/staged_file.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kGathering = ".TakingOut";
const char* const kInsideTakenOut = ".TakenOut";

// The file system of `path`, or of the nearest folder above it that is there.
bool DeviceOf(std::filesystem::path path, dev_t& device) {
    struct stat status {};
    while (::stat(path.c_str(), &status) != 0) {
        if (!path.has_parent_path() || path.parent_path() == path) return false;
        path = path.parent_path();
    }
    device = status.st_dev;
    return true;
}

// The folder the taken-out studies of `fixedFolder` go into, on its own file system (see the header).
std::filesystem::path TakenOutParent(const std::filesystem::path& fixedFolder) {
    const std::filesystem::path real = RealFolder(fixedFolder);
    std::vector<std::filesystem::path> candidates;
    std::filesystem::path below;
    if (FolderWithin(fixedFolder, AbsoluteFolder(DataRoot()), below) && !below.empty())
        candidates.push_back(AbsoluteFolder(DataRoot()) / "TakenOut" / below);
    if (real.has_parent_path() && real.parent_path() != real)
        candidates.push_back(real.parent_path() / "TakenOut" / real.filename());
    dev_t fixedDevice {};
    if (DeviceOf(real, fixedDevice))
        for (const std::filesystem::path& candidate : candidates) {
            dev_t device {};
            if (DeviceOf(candidate, device) && device == fixedDevice) return candidate;
        }
    return real / kInsideTakenOut;
}

// Why `folder`, a folder of the take-out's own, is none to act on: a link (to a person's folder,
// perhaps), a file or anything else in its place. Empty when it is a folder, or not there.
std::string NotAFolder(const std::filesystem::path& folder) {
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return {};
    const char* what = S_ISLNK(status.st_mode)    ? "a symbolic link"
                       : S_ISREG(status.st_mode)  ? "a file"
                       : S_ISFIFO(status.st_mode) ? "a named pipe"
                                                  : "a socket or a device";
    return folder.string() + " is " + what + ", not a folder of the take-out's own, so nothing was moved";
}

// The first of the take-out's own folders on the way to `parent` (those below the deepest folder it
// shares with the fixed folder `fixedFolder`, as spelled or with its links resolved, or with the data
// root) that is no folder; empty when there is none.
std::string NotAFolderOnTheWay(const std::filesystem::path& fixedFolder, const std::filesystem::path& parent) {
    size_t shared = 0;
    for (const std::filesystem::path& base : {fixedFolder, RealFolder(fixedFolder), AbsoluteFolder(DataRoot())}) {
        size_t same = 0;
        for (auto a = base.begin(), b = parent.begin(); a != base.end() && b != parent.end() && *a == *b; ++a, ++b) ++same;
        shared = std::max(shared, same);
    }
    std::filesystem::path onTheWay;
    size_t part = 0;
    for (const std::filesystem::path& name : parent) {
        onTheWay /= name;
        if (++part <= shared) continue;
        if (const std::string why = NotAFolder(onTheWay); !why.empty()) return why;
    }
    return {};
}

// The system's reason for `error`, and where it is a permission another user's folder `blocking`
// withholds, whom to ask for what: "Permission denied; <blocking> belongs to nobody, so ask nobody to
// let you write it (chmod a+w <blocking>)".
std::string ReasonAndRequest(int error, const std::filesystem::path& blocking) {
    std::string reason = SystemErrorText(error);
    if (error != EACCES && error != EPERM) return reason;
    const std::string request = WritePermissionRequest(blocking);
    return request.empty() ? reason : reason + "; " + request;
}

// The deepest folder on the way to `path` that is there: the one a folder could not be made in.
std::filesystem::path DeepestThere(std::filesystem::path path) {
    std::error_code ec;
    while (path.has_parent_path() && path.parent_path() != path &&
           !std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
        path = path.parent_path();
    return path;
}

// What stands in the way of moving `entry` out of `folder`: a folder, moved to another folder, has
// its ".." entry rewritten, which takes permission to write the folder itself; else the fixed folder.
std::filesystem::path WhatKeepsItIn(const std::filesystem::path& entry, const std::filesystem::path& folder) {
    struct stat status {};
    if (::lstat(entry.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
        ::faccessat(AT_FDCWD, entry.c_str(), W_OK, AT_EACCESS) != 0)
        return entry;
    return folder;
}

// Other users' folders this user may not write that stand in the way of taking `out` out of
// `folder`, when more than one does: the fixed folder, in which they are gathered; each subject
// folder among them, whose ".." entry the move rewrites; and where they go (or the deepest folder
// there on the way to it). Named together, with one command to ask for, the person learns of them
// in one refusal rather than one a run; a single one is named by the step it stops, as the system
// reports it. Empty when fewer than two stand in the way.
std::string OtherUsersFoldersInTheWay(const std::filesystem::path& folder,
                                      const std::vector<std::filesystem::path>& out) {
    std::vector<std::filesystem::path> candidates{folder};
    for (const std::filesystem::path& entry : out) {
        struct stat status {};
        if (::lstat(entry.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) candidates.push_back(entry);
    }
    candidates.push_back(DeepestThere(TakenOutParent(folder)));
    std::vector<std::filesystem::path> inTheWay;
    for (const std::filesystem::path& candidate : candidates) {
        struct stat status {};
        if (::lstat(candidate.c_str(), &status) != 0 || status.st_uid == ::geteuid() ||
            ::faccessat(AT_FDCWD, candidate.c_str(), W_OK, AT_EACCESS) == 0)
            continue;
        if (std::find(inTheWay.begin(), inTheWay.end(), candidate) == inTheWay.end()) inTheWay.push_back(candidate);
    }
    if (inTheWay.size() < 2) return {};
    std::vector<std::string> names;
    for (const std::filesystem::path& entry : out) names.push_back(entry.filename().string());
    return "could not move " + NamedList(names, names.size()) + " out of " + folder.string() + ": " +
           SystemErrorText(EACCES) + "; " + WritePermissionRequest(inTheWay);
}

// `name` numbered `number` (" (2)"; none for 1), shortened to whole characters where the number
// would not fit the name limit `limit`.
std::string NumberedName(const std::string& name, int number, size_t limit) {
    const std::string suffix = number < 2 ? std::string() : " (" + std::to_string(number) + ")";
    std::string kept = name;
    if (kept.size() + suffix.size() > limit) {
        size_t keep = limit > suffix.size() ? limit - suffix.size() : 0;
        while (keep > 0 && (static_cast<unsigned char>(kept[keep]) & 0xC0) == 0x80) --keep;  // not within a character
        kept.resize(keep);
    }
    return kept + suffix;
}

// Renames `from` to `to` unless `to` is there; the errno otherwise (EEXIST when it is there).
int RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: an empty folder in the way would be replaced, so look first.
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(to, ec))) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Moves the gathered folder, in one rename, to the first free numbered name of the study in `parent`;
// `taken.into` says where. `beforeTheMove` hears of each name right before the rename tries it.
bool MoveGathered(const std::filesystem::path& gathered, const std::filesystem::path& parent,
                  const std::string& studyName, const BeforeTheMove& beforeTheMove, TakenOutSubjects& taken,
                  std::string& error) {
    // Looked at before the folders are made and again after (one put there meanwhile).
    error = NotAFolderOnTheWay(gathered.parent_path(), parent);
    if (!error.empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) {
        error = "could not make " + parent.string() + ": " + ReasonAndRequest(ec.value(), DeepestThere(parent));
        return false;
    }
    error = NotAFolderOnTheWay(gathered.parent_path(), parent);
    if (!error.empty()) return false;
    const long limit = ::pathconf(parent.c_str(), _PC_NAME_MAX);
    const size_t nameLimit = limit > 0 ? static_cast<size_t>(limit) : 255;
    for (int number = 1; number < 100000; ++number) {
        taken.into = parent / NumberedName(studyName, number, nameLimit);
        if (std::filesystem::exists(std::filesystem::symlink_status(taken.into, ec))) continue;
        if (beforeTheMove) {
            error = beforeTheMove(taken);
            if (!error.empty()) return false;
        }
        EndHereWhenATestAsks(test_exit::kMoveAnnounced);
        const int why = RenameWithoutReplacing(gathered, taken.into);
        if (why == 0) return true;
        if (why != EEXIST && why != ENOTEMPTY) {
            error = "could not move the subject folders into " + taken.into.string() + ": " +
                    ReasonAndRequest(why, parent);
            return false;
        }
    }
    error = "could not move the subject folders into " + parent.string() + ": every numbered name is taken";
    return false;
}

// Moves the folders in `gathered` back into `fixedFolder` where their names are free; removes
// `gathered` when that empties it. The names of those left.
std::vector<std::string> PutBack(const std::filesystem::path& fixedFolder, const std::filesystem::path& gathered) {
    std::vector<std::string> left;
    for (const std::filesystem::path& subject : ListFolderWithHidden(gathered, ListingKind::All)) {
        const std::filesystem::path back = fixedFolder / subject.filename();
        if (RenameWithoutReplacing(subject, back) != 0) left.push_back(subject.filename().string());
    }
    if (left.empty()) ::rmdir(gathered.c_str());
    return left;
}

std::string NameOfStudy(const std::string& study) {
    const std::string name = StudyFolderName(study);
    return name.empty() ? std::string("earlier run") : name;
}

}  // namespace

bool IsTakeOutFolder(const std::filesystem::path& folder) {
    const std::string name = folder.filename().string();
    return name == kGathering || name == kInsideTakenOut;
}

bool TakeOutOtherStudies(const TakeOutRequest& request, TakenOutSubjects& taken, std::string& error,
                         const BeforeTheMove& beforeTheMove) {
    taken = {};
    const std::filesystem::path folder = AbsoluteFolder(request.fixedFolder);
    // A study not recorded is another study: what it left is never written over.
    taken.otherStudy = !request.subjectFoldersMadeByThePerson && request.earlierStudy != request.study;
    taken.ofStudy = request.earlierStudy;
    const std::set<std::string> ours(request.subjectNames.begin(), request.subjectNames.end());
    // Another study's results leave with its subjects, hidden files too (nothing of another study stays);
    // for this study only its subject folders are looked at, and a hidden folder is none. The folders a
    // disk or a share keeps for itself (a fixed folder at the top of a disk holds root's "lost+found", a
    // NAS writes its "@eaDir" into any folder) are no study's, and stay.
    std::vector<std::filesystem::path> out;
    for (const std::filesystem::path& entry : taken.otherStudy ? ListFolderWithHidden(folder, ListingKind::All)
                                                               : ListFolderSorted(folder, ListingKind::Folders))
        if (!IsTakeOutFolder(entry) && !IsSystemFolderName(entry.filename().string()) &&
            (taken.otherStudy || ours.count(entry.filename().string()) == 0))
            out.push_back(entry);
    // The subject folders first, then the files: so the note names them.
    std::stable_partition(out.begin(), out.end(), [](const std::filesystem::path& entry) {
        std::error_code ec;
        return std::filesystem::is_directory(entry, ec);
    });
    if (out.empty()) return true;
    error = OtherUsersFoldersInTheWay(folder, out);
    if (!error.empty()) return false;
    const std::filesystem::path gathered = folder / kGathering;
    if (::mkdir(gathered.c_str(), 0777) != 0) {
        error = "could not make " + gathered.string() + ": " + ReasonAndRequest(errno, folder);
        return false;
    }
    EndHereWhenATestAsks(test_exit::kGathering);
    for (const std::filesystem::path& entry : out) {
        if (::rename(entry.c_str(), (gathered / entry.filename()).c_str()) != 0) {
            const int why = errno;
            error = "could not move " + entry.string() + " out of " + folder.string() + ": " +
                    ReasonAndRequest(why, WhatKeepsItIn(entry, folder));
            PutBack(folder, gathered);
            taken = {};
            return false;
        }
        taken.subjects.push_back(entry.filename().string());
        EndHereWhenATestAsks(test_exit::Gathered(static_cast<int>(taken.subjects.size())));
    }
    EndHereWhenATestAsks(test_exit::kAllGathered);
    if (!MoveGathered(gathered, TakenOutParent(folder), NameOfStudy(request.earlierStudy), beforeTheMove, taken, error)) {
        PutBack(folder, gathered);
        taken = {};
        return false;
    }
    EndHereWhenATestAsks(test_exit::kTakenOut);
    return true;
}

bool FinishInterruptedTakeOut(const std::filesystem::path& fixedFolder, const std::string& recordedStudy,
                              TakenOutSubjects& taken, std::string& error, const BeforeTheMove& beforeTheMove) {
    taken = {};
    const std::filesystem::path folder = AbsoluteFolder(fixedFolder);
    const std::filesystem::path gathered = folder / kGathering;
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(gathered, ec))) return true;
    error = NotAFolder(gathered);
    if (!error.empty()) return false;
    const std::vector<std::string> left = PutBack(folder, gathered);
    if (left.empty()) return true;
    // Those whose names were taken meanwhile are the recorded study's: they go where it goes.
    taken.subjects = left;
    taken.ofStudy = recordedStudy;
    taken.otherStudy = true;
    if (!MoveGathered(gathered, TakenOutParent(folder), NameOfStudy(recordedStudy), beforeTheMove, taken, error)) {
        taken = {};
        return false;
    }
    return true;
}

std::string TakenOutNote(const std::filesystem::path& fixedFolder, const TakenOutSubjects& taken) {
    if (taken.subjects.empty()) return {};
    const bool one = taken.subjects.size() == 1;
    std::string whose;
    if (!taken.otherStudy) whose = ", which this study does not have,";
    else if (taken.ofStudy.empty()) whose = " of an earlier study not recorded there";
    else whose = " of the study " + ShownStudy(taken.ofStudy) + " written there before";
    std::string names;
    for (const std::string& name : taken.subjects) names += (names.empty() ? "" : ", ") + name;
    return names + whose + (one ? " was" : " were") + " moved out of " + AbsoluteFolder(fixedFolder).string() +
           " into " + taken.into.string() + ".";
}
