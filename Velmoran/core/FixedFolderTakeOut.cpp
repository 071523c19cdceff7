/*
 * Moves subject folders that do not belong to a run's study out of a fixed folder, in two stages.
 * Each is first renamed into a gathering folder inside the fixed folder; that folder is then
 * renamed whole to a free numbered name under a TakenOut parent on the same file system. A failure
 * in either stage puts back what was gathered. A process killed between the stages leaves the
 * gathering folder behind, and FinishInterruptedTakeOut must clear it before the next
 * TakeOutOtherStudies, whose mkdir fails while it exists. TakenOutNote words the outcome for the
 * person.
 */
#include "core/FixedFolderTakeOut.h"

#include "core/FixedFolderStudy.h"
#include "velmoran_common/data_root.h"
#include "velmoran_common/folder_listing.h"
#include "velmoran_common/staged_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Both folders can lie among the subject folders, so IsTakeOutFolder has to know each name; a new
// one added here needs adding there too.
const char* const kGathering = ".TakingOut";
const char* const kInsideTakenOut = ".TakenOut";

// The file system of `path`, or of the nearest folder above it that is there.
bool DeviceOf(std::filesystem::path path, dev_t& device) {
    struct stat status {};
    // With only /data there, /data/TakenOut/NewData climbs two steps and gives the device of
    // /data, where create_directories would later make the rest.
    while (::stat(path.c_str(), &status) != 0) {
        // The root is its own parent and a one-part relative path has none; without this test the
        // climb would not end.
        if (!path.has_parent_path() || path.parent_path() == path) return false;
        path = path.parent_path();
    }
    device = status.st_dev;
    return true;
}

// The folder the taken-out studies of `fixedFolder` go into, on its own file system (see the header).
std::filesystem::path TakenOutParent(const std::filesystem::path& fixedFolder) {
    std::error_code ec;
    // Links are resolved because a fixed folder may be a link to another disk, and the disk it
    // leads to decides where a rename can go. When that fails, the path as given stands in.
    std::filesystem::path real = std::filesystem::canonical(fixedFolder, ec);
    if (ec) real = fixedFolder;
    std::vector<std::filesystem::path> candidates;
    std::filesystem::path below;
    // First choice, under the data root: <root>/DetrendCoved goes to <root>/TakenOut/DetrendCoved.
    // The data root itself leaves `below` empty and gets no such candidate.
    if (FolderWithin(fixedFolder, AbsoluteFolder(DataRoot()), below) && !below.empty())
        candidates.push_back(AbsoluteFolder(DataRoot()) / "TakenOut" / below);
    // Second choice, beside the resolved folder: /disk2/work/NewData goes to
    // /disk2/work/TakenOut/NewData.
    if (real.has_parent_path() && real.parent_path() != real)
        candidates.push_back(real.parent_path() / "TakenOut" / real.filename());
    dev_t fixedDevice {};
    if (DeviceOf(real, fixedDevice))
        for (const std::filesystem::path& candidate : candidates) {
            // A rename cannot cross file systems, so a candidate counts only on the fixed folder's
            // own device. The candidates are tried in the order they were added.
            dev_t device {};
            if (DeviceOf(candidate, device) && device == fixedDevice) return candidate;
        }
    // The last resort lies inside the fixed folder itself; IsTakeOutFolder then keeps it from
    // being listed as a subject.
    return real / kInsideTakenOut;
}

// `name` numbered `number` (" (2)"; none for 1), shortened to whole characters where the number
// would not fit the name limit `limit`.
std::string NumberedName(const std::string& name, int number, size_t limit) {
    const std::string suffix = number < 2 ? std::string() : " (" + std::to_string(number) + ")";
    std::string kept = name;
    if (kept.size() + suffix.size() > limit) {
        // The limit counts bytes. With a limit of 255, a name of 255 bytes and number 2, the
        // suffix " (2)" takes 4 and 251 remain. kept[keep] is the first byte dropped: if it
        // continues a UTF-8 character, the cut moves back to where that character starts.
        size_t keep = limit > suffix.size() ? limit - suffix.size() : 0;
        while (keep > 0 && (static_cast<unsigned char>(kept[keep]) & 0xC0) == 0x80) --keep;  // not within a character
        kept.resize(keep);
    }
    return kept + suffix;
}

// Renames `from` to `to` unless `to` is there; the errno otherwise (EEXIST when it is there).
int RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The kernel checks for the target and renames in one step, so no other process can put a
    // folder there in between.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These two errors mean the flag is not supported here; any other one is the real outcome of
    // the rename.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: an empty folder in the way would be replaced, so look first.
    std::error_code ec;
    // symlink_status does not follow links, so a link that leads nowhere still counts as being
    // there.
    if (std::filesystem::exists(std::filesystem::symlink_status(to, ec))) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Moves the gathered folder, in one rename, to the first free numbered name of the study in `parent`.
bool MoveGathered(const std::filesystem::path& gathered, const std::filesystem::path& parent,
                  const std::string& studyName, std::filesystem::path& into, std::string& error) {
    std::error_code ec;
    // A parent that exists already is no error, so studies taken out earlier share it.
    std::filesystem::create_directories(parent, ec);
    if (ec) {
        error = "could not make " + parent.string() + ": " + SystemErrorText(ec.value());
        return false;
    }
    // Asked only now because pathconf needs a path that exists. It gives -1 when it has no limit
    // to report, and 255 is used then.
    const long limit = ::pathconf(parent.c_str(), _PC_NAME_MAX);
    const size_t nameLimit = limit > 0 ? static_cast<size_t>(limit) : 255;
    // The names tried for a study A are "A", "A (2)", "A (3)" and so on. The rename itself tests
    // whether a name is free.
    for (int number = 1; number < 100000; ++number) {
        into = parent / NumberedName(studyName, number, nameLimit);
        const int why = RenameWithoutReplacing(gathered, into);
        if (why == 0) return true;
        // Both codes mean the name is taken: a plain rename onto a folder that holds something may
        // report either. Any other error would recur with the next number, so the search stops.
        if (why != EEXIST && why != ENOTEMPTY) {
            error = "could not move the subject folders into " + into.string() + ": " + SystemErrorText(why);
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
    for (const std::filesystem::path& subject : ListFolderSorted(gathered, ListingKind::All)) {
        const std::filesystem::path back = fixedFolder / subject.filename();
        // One folder that cannot go back does not stop the others; its name is reported and it
        // stays in the gathering folder.
        if (RenameWithoutReplacing(subject, back) != 0) left.push_back(subject.filename().string());
    }
    // The gathering folder must go once empty, or the mkdir of the next take-out would fail.
    if (left.empty()) ::rmdir(gathered.c_str());
    return left;
}

// Gives the folder name a study is taken out under. "<data root>/DetrendCoved from <data
// root>/NewData/A" gives "A", its last part; an empty study or ".." leaves no name, and the fixed
// words are used instead.
std::string NameOfStudy(const std::string& study) {
    const std::string name = StudyFolderName(study);
    return name.empty() ? std::string("earlier run") : name;
}

}  // namespace

// Goes by the last part of the path alone, wherever the folder lies.
bool IsTakeOutFolder(const std::filesystem::path& folder) {
    const std::string name = folder.filename().string();
    return name == kGathering || name == kInsideTakenOut;
}

// Returns true with `taken.into` and `taken.subjects` empty when nothing had to move. On failure
// those two stay empty as well, though `otherStudy` and `ofStudy` are already set.
bool TakeOutOtherStudies(const TakeOutRequest& request, TakenOutSubjects& taken, std::string& error) {
    taken = {};
    const std::filesystem::path folder = AbsoluteFolder(request.fixedFolder);
    // When the folder holds another study, each of its subject folders goes, even one named like a
    // subject of this run, since its files come from other data. Otherwise only names outside
    // `subjectNames` go. An unknown earlier study, or folders the person made, count as the second
    // case.
    taken.otherStudy = !request.subjectFoldersMadeByThePerson && !request.earlierStudy.empty() &&
                       request.earlierStudy != request.study;
    taken.ofStudy = request.earlierStudy;
    const std::set<std::string> ours(request.subjectNames.begin(), request.subjectNames.end());
    std::vector<std::filesystem::path> out;
    for (const std::filesystem::path& subject : ListFolderSorted(folder, ListingKind::Folders))
        if (!IsTakeOutFolder(subject) && (taken.otherStudy || ours.count(subject.filename().string()) == 0))
            out.push_back(subject);
    if (out.empty()) return true;
    const std::filesystem::path parent = TakenOutParent(folder);
    const std::filesystem::path gathered = folder / kGathering;
    // Fails with EEXIST when an interrupted take-out left its folder, so two batches of gathered
    // subjects do not mix.
    if (::mkdir(gathered.c_str(), 0777) != 0) {
        error = "could not make " + gathered.string() + ": " + SystemErrorText(errno);
        return false;
    }
    EndHereWhenATestAsks("gathering");
    for (const std::filesystem::path& subject : out) {
        // A plain rename will do: the gathering folder is newly made and the names come from one
        // listing, so they do not collide.
        if (::rename(subject.c_str(), (gathered / subject.filename()).c_str()) != 0) {
            error = "could not move " + subject.string() + " out of " + folder.string() + ": " + SystemErrorText(errno);
            // Subjects already gathered return to their places. The first failure's message is
            // kept, and whatever cannot return waits in the gathering folder for
            // FinishInterruptedTakeOut.
            PutBack(folder, gathered);
            return false;
        }
        EndHereWhenATestAsks("one subject gathered");
    }
    EndHereWhenATestAsks("subjects gathered");
    std::filesystem::path into;
    // One rename moves the whole group, so an interruption here leaves it either gathered or taken
    // out, not split between the two.
    if (!MoveGathered(gathered, parent, NameOfStudy(request.earlierStudy), into, error)) {
        PutBack(folder, gathered);
        return false;
    }
    taken.into = into;
    for (const std::filesystem::path& subject : out) taken.subjects.push_back(subject.filename().string());
    EndHereWhenATestAsks("taken out");
    return true;
}

// Undoes an interrupted gathering as far as it can. Subjects whose names are free go back, to be
// judged afresh by the next take-out; those left, for instance because a newer folder has the
// name, are moved out under the recorded study's name and reported in `taken`.
bool FinishInterruptedTakeOut(const std::filesystem::path& fixedFolder, const std::string& recordedStudy,
                              TakenOutSubjects& taken, std::string& error) {
    taken = {};
    const std::filesystem::path folder = AbsoluteFolder(fixedFolder);
    const std::filesystem::path gathered = folder / kGathering;
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(gathered, ec))) return true;
    const std::vector<std::string> left = PutBack(folder, gathered);
    if (left.empty()) return true;
    std::filesystem::path into;
    if (!MoveGathered(gathered, TakenOutParent(folder), NameOfStudy(recordedStudy), into, error)) return false;
    taken.subjects = left;
    taken.into = into;
    taken.ofStudy = recordedStudy;
    // Nothing is compared here: a known study only makes TakenOutNote name it instead of saying
    // that this study lacks the subjects.
    taken.otherStudy = !recordedStudy.empty();
    return true;
}

// For S1 and S2 with `otherStudy` false the note reads "S1, S2, which this study does not have,
// were moved out of ... into ...". It is empty when nothing was moved.
std::string TakenOutNote(const std::filesystem::path& fixedFolder, const TakenOutSubjects& taken) {
    if (taken.subjects.empty()) return {};
    const bool one = taken.subjects.size() == 1;
    std::string whose;
    if (!taken.otherStudy) whose = ", which this study does not have,";
    else whose = " of the study " + ShownStudy(taken.ofStudy) + " written there before";
    std::string names;
    for (const std::string& name : taken.subjects) names += (names.empty() ? "" : ", ") + name;
    return names + whose + (one ? " was" : " were") + " moved out of " + AbsoluteFolder(fixedFolder).string() +
           " into " + taken.into.string() + ".";
}

// SIGKILL cannot be caught, so no destructor or cleanup runs and the folders stay as a sudden end
// at that step leaves them. Without the environment variable the call does nothing.
void EndHereWhenATestAsks(const char* step) {
    const char* asked = std::getenv("VELMORAN_TEST_EXIT_AT");
    if (asked != nullptr && std::string(asked) == step) ::raise(SIGKILL);
}
