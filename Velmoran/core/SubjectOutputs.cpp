#include "core/SubjectOutputs.h"

#include "core/NumberedSeries.h"
#include "core/TestExitSteps.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/file_names.h"
#include "velmoran_common/folder_listing.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>
#include <utility>

#include <unistd.h>

namespace {

// The name's ending after its stem and number ("Dswr_0017.nii.gz" -> ".nii.gz"); empty when the
// name carries no number.
std::string NumberedEnding(const std::string& name, std::string& stem) {
    int64_t number = -1;
    SplitVolumeName(name, stem, number);
    if (number < 0) return {};
    size_t at = stem.size();
    while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
    return name.substr(at);
}

bool EndsWithGz(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    return name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0;
}

// What a failed rename or write left in errno, as the system says it.
std::string SystemReason(int error) { return error != 0 ? std::string(": ") + std::strerror(error) : std::string(); }

// One committed file and how to take it back.
struct Undo {
    std::filesystem::path target;
    bool replaced = false;                // a file was there before
    std::unique_ptr<StagedFile> earlier;  // a hard link to it, when one could be made
};

}  // namespace

SubjectOutputs::~SubjectOutputs() { Discard(); }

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
    const StagedFile& voxelFile = voxels == header ? headerFile : StageFile(voxels, endingOf(voxels));
    for (const StagedFile* file : {&voxelFile, &headerFile})
        if (!file->Failure().empty()) {
            error = "could not write " + file->Target().string() + ": " + file->Failure();
            Discard();
            return false;
        }
    io.ChangeFilePath(&image, headerFile.Path().string(), voxelFile.Path().string());
    errno = 0;
    const bool written = io.WriteIntoStagedNames(&image) == 1;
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
    if (std::filesystem::exists(target, ec)) return true;
    if (!std::filesystem::is_regular_file(source, ec)) {
        error = source.string() + " is missing";
        Discard();
        return false;
    }
    const StagedFile& copy = StageFile(target, StagedEnding::Tagged);
    if (copy.Failure().empty())
        std::filesystem::copy_file(source, copy.Path(), std::filesystem::copy_options::overwrite_existing, ec);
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
        const auto status = std::filesystem::symlink_status(undo.target, ec);
        undo.replaced = std::filesystem::exists(status);
        if (std::filesystem::is_regular_file(status)) {
            // Kept under a staged name until the whole subject is in place; no bytes are copied.
            auto earlier = std::make_unique<StagedFile>(undo.target);
            std::filesystem::remove(earlier->Path(), ec);  // the name is this object's alone
            std::filesystem::create_hard_link(undo.target, earlier->Path(), ec);
            if (!ec) undo.earlier = std::move(earlier);
        }
        errno = 0;
        if (!file->Commit()) {
            error = "could not put " + undo.target.string() + " in place" +
                    (file->Failure().empty() ? SystemReason(errno) : ": " + file->Failure());
            // Taken back in reverse order: an earlier file returns under its name, a new one goes.
            for (auto it = done.rbegin(); it != done.rend(); ++it) {
                std::error_code ignored;
                if (it->earlier) it->earlier->Commit();
                else if (!it->replaced) std::filesystem::remove(it->target, ignored);
            }
            Discard();
            return false;
        }
        done.push_back(std::move(undo));
    }
    m_committed = true;  // the hard links to the replaced files go with `done`
    if (m_earlier == Earlier::RemoveEarlierNumbering) {
        std::vector<std::filesystem::path> targets;
        for (const auto& file : m_files) targets.push_back(file->Target());
        RemoveEarlierNumbering(targets, m_kept);
    }
    return true;
}

void SubjectOutputs::KeepFiles(const std::vector<std::filesystem::path>& inputs) {
    m_kept.insert(m_kept.end(), inputs.begin(), inputs.end());
}

void RemoveEarlierNumbering(const std::vector<std::filesystem::path>& written,
                            const std::vector<std::filesystem::path>& kept) {
    // Per folder, the stems and endings this subject wrote, and the names it wrote or read.
    std::set<std::pair<std::filesystem::path, std::string>> numberings;
    std::set<std::filesystem::path> stays;
    for (const auto& file : written) {
        std::string stem;
        const std::string ending = NumberedEnding(file.filename().string(), stem);
        if (!ending.empty()) numberings.insert({file.parent_path(), stem + '\n' + ending});
        stays.insert(file);
    }
    for (const auto& input : kept) {
        stays.insert(input);
        if (input.extension() == ".hdr") stays.insert(std::filesystem::path(input).replace_extension(".img"));
    }
    std::set<std::filesystem::path> folders;
    for (const auto& numbering : numberings) folders.insert(numbering.first);
    for (const auto& folder : folders)
        for (const auto& path : ListFolderSorted(folder, ListingKind::Files)) {
            if (stays.count(path) > 0) continue;
            std::string stem;
            const std::string ending = NumberedEnding(path.filename().string(), stem);
            if (ending.empty() || numberings.count({folder, stem + '\n' + ending}) == 0) continue;
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
}

void SubjectOutputs::Discard() {
    if (!m_committed) m_files.clear();  // each staged file removes itself
}
