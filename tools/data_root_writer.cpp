/*
 * Makes each file in a staging folder, reads it back and compares it in memory with the target
 * before anything in the data root is touched. PutBytes and PutImage differ in how the staged file
 * is made, but both end in PutStagedFile, which decides between writing, replacing, keeping and
 * leaving alone. Fail counts and logs a problem without throwing, so a caller can carry on with
 * further targets and look at Failed() afterwards.
 */
#include "data_root_builder/data_root_writer.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "velmoran_common/atomic_file.h"
#include "velmoran_common/file_names.h"

namespace {

// An empty file gives an empty string; nullopt is kept for a file that could not be opened or
// read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::filesystem::path WithExtension(std::filesystem::path path, const char* extension) {
    return path.replace_extension(extension);
}

}  // namespace

DataRootWriter::DataRootWriter(bool force, std::ostream& log) : m_force(force), m_log(log) {
    // mkdtemp replaces the X's inside the buffer it is given, so pattern must be writable and
    // holds the real folder name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "prepare-data-root-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a staging folder");
    m_staging = pattern;
}

DataRootWriter::~DataRootWriter() {
    std::error_code ignored;
    // The error_code overload does not report a failed removal by throwing, which matters in a
    // destructor.
    std::filesystem::remove_all(m_staging, ignored);
}

std::filesystem::path DataRootWriter::StagingPathFor(const std::filesystem::path& target) {
    // Its own folder per file keeps the target's file name (an image pair names its halves alike).
    const std::filesystem::path folder = m_staging / std::to_string(m_stagedCount++);
    std::filesystem::create_directories(folder);
    return folder / target.filename();
}

void DataRootWriter::Fail(const std::filesystem::path& target, const std::string& why) {
    ++m_failed;
    m_log << "FAILED     " << target.string() << ": " << why << '\n';
}

void DataRootWriter::PutBytes(const std::filesystem::path& target, const void* bytes, size_t size) {
    PutMadeFile(target, [&](const std::filesystem::path& staged) { return WriteBytesAtomically(staged, bytes, size); });
}

void DataRootWriter::PutFolder(const std::filesystem::path& target) {
    std::error_code ec;
    if (std::filesystem::is_directory(target, ec)) {
        ++m_unchanged;
        m_log << "unchanged  " << target.string() << '\n';
        return;
    }
    // create_directories can return false without an error when it made nothing; that counts as a
    // failure too, and the message then carries no reason.
    if (!std::filesystem::create_directories(target, ec) || ec) {
        Fail(target, "the folder could not be made" + (ec ? ": " + ec.message() : std::string()));
        return;
    }
    ++m_written;
    m_log << "made       " << target.string() << " (folder)\n";
}

void DataRootWriter::PutStagedFile(const std::filesystem::path& target, const std::filesystem::path& staged) {
    const std::optional<std::string> made = ReadWholeFile(staged);
    if (!made) {
        Fail(target, "the staged file could not be read back");
        return;
    }
    std::error_code ec;
    const bool exists = std::filesystem::exists(target, ec);
    if (exists) {
        const std::optional<std::string> present = ReadWholeFile(target);
        // A target that exists but cannot be read counts as different, so it is kept unless
        // m_force is set.
        if (present && *present == *made) {
            ++m_unchanged;
            m_log << "unchanged  " << target.string() << '\n';
            return;
        }
        if (!m_force) {
            ++m_kept;
            m_log << "kept       " << target.string()
                  << " (it differs from what this tool writes; --force replaces it)\n";
            return;
        }
    }
    std::filesystem::create_directories(target.parent_path(), ec);
    // Only the error code is tested here, because create_directories also returns false when the
    // folder already exists.
    if (ec) {
        Fail(target, "its folder could not be made: " + ec.message());
        return;
    }
    // Writing the bytes from memory, rather than renaming the staged file, also works when the
    // temporary folder is on another file system.
    if (!WriteBytesAtomically(target, made->data(), made->size())) {
        Fail(target, "could not be written");
        return;
    }
    ++m_written;
    m_log << (exists ? "replaced   " : "wrote      ") << target.string() << " (" << made->size() << " bytes)\n";
}

void DataRootWriter::PutImage(KVQ_NIFTI_IO& io, nifti_image& image, const std::filesystem::path& target,
                              bool headerOnly) {
    const bool pair = target.extension() == ".hdr";
    const std::filesystem::path staged = StagingPathFor(target);
    const std::filesystem::path stagedImage = pair ? WithExtension(staged, ".img") : staged;
    // NIfTI type 1 is a single file and 2 a header with a separate image. The change stays in the
    // caller's image after the call.
    image.nifti_type = pair ? 2 : 1;
    io.ChangeFilePath(&image, staged.string(), stagedImage.string());
    if (io.nifti_image_write(&image) != 1) {
        Fail(target, "the NIfTI layer could not write it");
        return;
    }
    // The voxel data goes before the header that describes it. Each half is compared and counted
    // by itself, so one can be unchanged while the other is kept. With headerOnly the staged .img
    // is left to be removed with the staging folder.
    if (pair && !headerOnly) PutStagedFile(WithExtension(target, ".img"), stagedImage);
    PutStagedFile(target, staged);
}
