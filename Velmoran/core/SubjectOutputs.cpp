/*
 * Gathers the files of one subject under staged names and then renames them onto their targets as
 * a group. WriteImage and CopyUnlessPresent both add to m_files through StageFile, and a write or
 * copy that goes wrong on disk empties that list again. Commit walks the list in staging order,
 * remembers how to take back each rename, and removes an earlier run's outputs only after the last
 * rename succeeded. m_committed then turns Discard into a no-op, so KeepFiles has to be called
 * before Commit to have an effect.
 */
#include "core/SubjectOutputs.h"

#include "core/TestExitSteps.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/file_names.h"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include <unistd.h>

namespace {

// Case counts, and a file named just ".gz" does not match: "a.gz" has four characters and passes
// the size test, ".gz" has three.
bool EndsWithGz(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    return name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0;
}

// What a failed rename or write left in errno, as the system says it.
std::string SystemReason(int error) { return error != 0 ? std::string(": ") + std::strerror(error) : std::string(); }

// One committed file and how to take it back.
struct Undo {
    std::filesystem::path target;
    // True with `earlier` null means the rollback cannot restore the file and reports it; false
    // means the target is new and the rollback removes it.
    bool replaced = false;                // a file was there before
    std::unique_ptr<StagedFile> earlier;  // a hard link to it, when one could be made
};

}  // namespace

SubjectOutputs::~SubjectOutputs() { Discard(); }

// Holds one staged file per target, so staging a target again keeps its place in the list and the
// count. Targets are compared as spelt, without resolving "." or links. The reference survives
// later growth of m_files, which moves only the pointers, but not a second staging of the same
// target.
StagedFile& SubjectOutputs::StageFile(const std::filesystem::path& target, StagedEnding ending) {
    for (auto& file : m_files)
        if (file->Target() == target) {
            file = std::make_unique<StagedFile>(target, ending);  // the older staged file goes
            return *file;
        }
    m_files.push_back(std::make_unique<StagedFile>(target, ending));
    return *m_files.back();
}

bool SubjectOutputs::WriteImage(KVQ_NIFTI_IO& io, nifti_image& image, std::string& error) {
    const std::string header = Utf16ToUtf8(image.fname, image.fname_len);
    const std::string voxels = image.iname != nullptr && image.iname_len > 0 ? Utf16ToUtf8(image.iname, image.iname_len) : header;
    if (header.empty()) {
        error = "an output image has no file name";
        return false;
    }
    const auto endingOf = [](const std::string& path) {
        return EndsWithGz(path) ? StagedEnding::KeepExtension : StagedEnding::Tagged;
    };
    // A target refused before any work (protected, its folder gone) ends the subject here.
    const StagedFile& headerFile = StageFile(header, endingOf(header));
    // A one-file image must not be staged twice: the second call would destroy the object
    // headerFile refers to.
    const StagedFile& voxelFile = voxels == header ? headerFile : StageFile(voxels, endingOf(voxels));
    for (const StagedFile* file : {&voxelFile, &headerFile})
        if (!file->Failure().empty()) {
            // Built before Discard, which destroys the object `file` points to.
            error = "could not write " + file->Target().string() + ": " + file->Failure();
            Discard();
            return false;
        }
    io.ChangeFilePath(&image, headerFile.Path().string(), voxelFile.Path().string());
    // Cleared so that a value left by some earlier call is not given as the reason; zero adds no
    // reason.
    errno = 0;
    const bool written = io.WriteIntoStagedNames(&image) == 1;
    // Saved at once, since restoring the names below may change errno.
    const int writeError = errno;
    io.ChangeFilePath(&image, header, voxels);  // the image keeps its own names
    if (!written) {
        const std::string& cause = io.LastOperationFailure();
        error = "could not write " + voxels + (cause.empty() ? SystemReason(writeError) : ": " + cause);
        Discard();
        return false;
    }
    return true;
}

bool SubjectOutputs::CopyUnlessPresent(const std::filesystem::path& source, const std::filesystem::path& target,
                                       std::string& error) {
    std::error_code ec;
    // Looks at the disk only: a target staged but not yet committed does not count as present.
    if (std::filesystem::exists(target, ec)) return true;
    if (!std::filesystem::is_regular_file(source, ec)) {
        error = source.string() + " is missing";
        Discard();
        return false;
    }
    const StagedFile& copy = StageFile(target, StagedEnding::Tagged);
    if (copy.Failure().empty())
        std::filesystem::copy_file(source, copy.Path(), std::filesystem::copy_options::overwrite_existing, ec);
    // The source check succeeded, so `ec` is set here only if copy_file failed; otherwise the
    // reason is the staged file's own.
    if (!copy.Failure().empty() || ec) {
        error = "could not copy " + source.filename().string() + " to " + target.parent_path().string() + ": " +
                (ec ? ec.message() : copy.Failure());
        Discard();
        return false;
    }
    return true;
}

bool SubjectOutputs::Commit(std::string& error) {
    if (m_committed) return true;
    EndHereWhenATestAsks(test_exit::kSubjectStaged);
    std::vector<Undo> done;
    for (auto& file : m_files) {
        Undo undo{file->Target(), false, nullptr};
        std::error_code ec;
        // Does not follow links: a link at the target counts as replaced but gets no hard link, so
        // a rollback can only report it.
        const auto status = std::filesystem::symlink_status(undo.target, ec);
        undo.replaced = std::filesystem::exists(status);
        if (std::filesystem::is_regular_file(status)) {
            // Kept under a staged name until the whole subject is in place; no bytes are copied.
            auto earlier = std::make_unique<StagedFile>(undo.target);
            // A hard link cannot be created over an existing name.
            std::filesystem::remove(earlier->Path(), ec);  // the name is this object's alone
            std::filesystem::create_hard_link(undo.target, earlier->Path(), ec);
            // Without a hard link the commit still goes on; only the way back for this file is
            // lost.
            if (!ec) undo.earlier = std::move(earlier);
        }
        errno = 0;
        if (!file->Commit()) {
            error = "could not put " + undo.target.string() + " in place" +
                    (file->Failure().empty() ? SystemReason(errno) : ": " + file->Failure());
            // Taken back in reverse order: an earlier file returns under its name, a new one goes.
            std::string notBack;
            // `done` holds only completed renames: if the third file fails, the second is taken
            // back, then the first, and the third's target is left alone.
            for (auto it = done.rbegin(); it != done.rend(); ++it) {
                std::error_code failed;
                std::string why;
                if (it->earlier) {
                    if (!it->earlier->Commit()) why = it->earlier->Failure();
                } else if (it->replaced) {
                    why = "the file it replaced could not be kept";
                } else if (!std::filesystem::remove(it->target, failed) && failed) {
                    // remove also returns false when the file is already gone, which is no
                    // failure; only an error code is.
                    why = failed.message();
                }
                // Only the first file that could not be taken back is named.
                if (!why.empty() && notBack.empty()) notBack = it->target.filename().string() + " (" + why + ")";
                m_partlyInPlace = m_partlyInPlace || !why.empty();
            }
            if (m_partlyInPlace)
                error += "; nor could the earlier files be put back, " + notBack +
                         " among them: the folder holds files of this run beside earlier ones";
            Discard();
            return false;
        }
        done.push_back(std::move(undo));
        EndHereWhenATestAsks(test_exit::PutInPlace(static_cast<int>(done.size())));
    }
    m_committed = true;  // the hard links to the replaced files go with `done`
    std::vector<std::filesystem::path> targets;
    for (const auto& file : m_files) targets.push_back(file->Target());
    // Its outcome does not change the result of Commit; what could not be removed is told through
    // EarlierRemoval.
    m_removal = RemoveEarlierOutputs(m_earlierOutputs, targets, m_kept, m_earlierRuns, m_recorded);
    return true;
}

bool SubjectOutputs::MakeFolder(const std::filesystem::path& folder, std::string& error) {
    if (m_folder.Make(folder)) return true;
    error = m_folder.Failure();
    return false;
}

// Adds to the files of earlier calls, unlike RemoveAtCommit, which replaces its list.
void SubjectOutputs::KeepFiles(const std::vector<std::filesystem::path>& inputs) {
    m_kept.insert(m_kept.end(), inputs.begin(), inputs.end());
}

std::vector<std::pair<std::filesystem::path, std::filesystem::path>> SubjectOutputs::StagedFiles() const {
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> staged;
    for (const auto& file : m_files) staged.emplace_back(file->Target(), file->Path());
    return staged;
}

// After a successful Commit the list stays, so Count still tells how many files were committed.
void SubjectOutputs::Discard() {
    if (!m_committed) m_files.clear();  // each staged file removes itself
}
