#include "nifti_writer.h"

#include "nifticlib_bridge.h"
#include "velmoran_common/atomic_file.h"
#include "velmoran_common/file_names.h"
#include "velmoran_common/staged_file.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace parvane {
namespace {

bool EndsWithGz(const std::string& name) {
    return name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0;
}

// The header's extender and extensions as they follow the 348 header bytes: the four extender
// bytes (first one 1 when extensions follow), then per extension esize, ecode and the data, padded
// with zeros to a multiple of 16 bytes.
std::vector<char> ExtensionBytes(const nifti_image& image) {
    std::vector<char> bytes(4, 0);
    if (image.num_ext <= 0 || image.ext_list == nullptr) return bytes;
    bytes[0] = 1;
    for (int e = 0; e < image.num_ext; ++e) {
        const nifti1_extension& ext = image.ext_list[e];
        const int32_t content = ext.esize > 8 ? ext.esize - 8 : 0;
        const int32_t esize = (content + 8 + 15) / 16 * 16;
        const size_t at = bytes.size();
        bytes.resize(at + static_cast<size_t>(esize), 0);
        std::memcpy(&bytes[at], &esize, 4);
        std::memcpy(&bytes[at + 4], &ext.ecode, 4);
        if (ext.edata != nullptr && content > 0) std::memcpy(&bytes[at + 8], ext.edata, static_cast<size_t>(content));
    }
    return bytes;
}

// A sink for the bytes of one file, plain or gzip-compressed.
class Output {
public:
    Output(std::FILE* file, bool gzip) : m_file(file) {
        if (gzip) {
            int fd = ::dup(::fileno(file));
            if (fd >= 0) {
                m_gz = ::gzdopen(fd, "wb6");
                if (m_gz == nullptr) ::close(fd);
            }
            m_ok = m_gz != nullptr;
        }
    }
    bool Write(const void* bytes, size_t size) {
        if (!m_ok || size == 0) return m_ok;
        if (m_gz == nullptr) return m_ok = std::fwrite(bytes, 1, size, m_file) == size;
        const char* at = static_cast<const char*>(bytes);
        while (size > 0 && m_ok) {  // gzwrite takes an unsigned int count
            unsigned chunk = static_cast<unsigned>(std::min<size_t>(size, 1u << 30));
            m_ok = ::gzwrite(m_gz, at, chunk) == static_cast<int>(chunk);
            at += chunk;
            size -= chunk;
        }
        return m_ok;
    }
    bool Close() {
        if (m_gz != nullptr) {
            m_ok = (::gzclose(m_gz) == Z_OK) && m_ok;
            m_gz = nullptr;
        }
        return m_ok;
    }
    ~Output() { Close(); }

private:
    std::FILE* m_file;
    gzFile m_gz = nullptr;
    bool m_ok = true;
};

// The staged file of one target: a ".gz" target's keeps its ending, so the file staged there is
// compressed as its target is; any other ends in the staging tag.
StagedFile StageBeside(const std::string& target) {
    return StagedFile(target, EndsWithGz(target) ? StagedEnding::KeepExtension : StagedEnding::Tagged);
}

// Writes the bytes write() gives into `path`, gzip-compressed when its name ends in ".gz". False,
// with the system's reason in `failure`, when the file could not be opened or any write, flush or
// close failed.
bool WriteOneFile(const std::filesystem::path& path, const std::function<bool(Output&)>& write, std::string& failure) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        failure = SystemErrorText(errno);
        return false;
    }
    errno = 0;
    bool ok = false;
    {
        Output out(file, EndsWithGz(path.string()));
        ok = write(out);
        ok = out.Close() && ok;
    }
    int error = 0;
    ok = CloseWrittenFile(file, ok, error);
    if (!ok) failure = error != 0 ? SystemErrorText(error) : "the compressed stream could not be written";
    return ok;
}

// As above, into the staged file; also false when its target was refused.
bool WriteOneFile(const StagedFile& staged, const std::function<bool(Output&)>& write, std::string& failure) {
    if (!staged.Failure().empty()) {
        failure = staged.Failure();
        return false;
    }
    return WriteOneFile(staged.Path(), write, failure);
}

bool CommitOrSay(StagedFile& staged, std::string& failure) {
    if (staged.Commit()) return true;
    failure = staged.Failure();
    return false;
}

// The record's grid must describe exactly its voxel buffer, or the file would not read back.
bool DescribesItsData(const nifti_image& image) {
    if (image.data == nullptr || image.nvox <= 0 || image.ndim < 1 || image.ndim > 7) return false;
    if (BytesPerVoxel(image.datatype) == 0 || BytesPerVoxel(image.datatype) != image.nbyper) return false;
    const int32_t sizes[7] = {image.nx, image.ny, image.nz, image.nt, image.nu, image.nv, image.nw};
    int64_t count = 1;
    for (int d = 0; d < image.ndim; ++d) {
        if (sizes[d] <= 0) return false;
        count *= sizes[d];
        if (count > INT32_MAX) return false;
    }
    return count == image.nvox;
}

// The reader refuses a spatial voxel size of 0 or not finite, so a record made without spacings
// (dx, dy, dz left 0) is written with its pixdim, or with 1 mm, the size such a record was always
// read back with: what the program writes, it reads again.
void GiveEverySpatialDimensionASize(nifti_1_header& header, const nifti_image& image) {
    const auto usable = [](float size) { return std::isfinite(size) && size != 0.0f; };
    for (int d = 1; d <= std::min<int>(header.dim[0], 3); ++d)
        if (!usable(header.pixdim[d])) header.pixdim[d] = usable(image.pixdim[d]) ? image.pixdim[d] : 1.0f;
}

}  // namespace

bool WriteImageFiles(const nifti_image& image, std::string* failure, ImageFileWrite how) {
    std::string ignored;
    std::string& why = failure != nullptr ? *failure : ignored;
    why.clear();
    if (image.fname == nullptr || image.fname_len <= 0 || !DescribesItsData(image)) {
        why = "the image has no file name, or its grid does not describe its voxels";
        return false;
    }
    const std::string fname = Utf16ToUtf8(image.fname, image.fname_len);
    const std::string iname =
        image.iname != nullptr && image.iname_len > 0 ? Utf16ToUtf8(image.iname, image.iname_len) : fname;
    const bool oneFile = image.nifti_type == 1 || iname == fname;

    const std::vector<char> extensions = ExtensionBytes(image);
    nifti_image described = image;  // shallow: only header fields are read from it
    described.nifti_type = oneFile ? 1 : 2;
    nifti_1_header header = HeaderFromImage(described);
    GiveEverySpatialDimensionASize(header, image);
    std::memcpy(header.magic, oneFile ? "n+1\0" : "ni1\0", 4);
    header.vox_offset = oneFile ? static_cast<float>(sizeof(header) + extensions.size()) : 0.0f;

    const size_t dataBytes = static_cast<size_t>(NiftiDataBytes(&image));
    auto writeHeader = [&](Output& out) {
        return out.Write(&header, sizeof(header)) && out.Write(extensions.data(), extensions.size());
    };
    const auto writeVoxels = [&](Output& out) { return out.Write(image.data, dataBytes); };
    if (how == ImageFileWrite::IntoStagedNames) {
        // The caller renames them: a second staged name would only rename every file twice.
        if (oneFile) return WriteOneFile(fname, [&](Output& out) { return writeHeader(out) && writeVoxels(out); }, why);
        return WriteOneFile(iname, writeVoxels, why) && WriteOneFile(fname, writeHeader, why);
    }
    if (oneFile) {
        StagedFile staged = StageBeside(fname);
        return WriteOneFile(staged, [&](Output& out) { return writeHeader(out) && out.Write(image.data, dataBytes); },
                            why) &&
               CommitOrSay(staged, why);
    }
    // A pair: both files are first written whole under staged names beside their targets, and only
    // then renamed over them, the voxels first. A failure (or a kill) while writing either file
    // therefore leaves the old pair as it was; only a failed rename could split it. The staged
    // files that are not committed are removed when they go out of scope.
    // A caller names the pair by one of its files, so a failure says which of the two failed.
    StagedFile stagedImage = StageBeside(iname);
    StagedFile stagedHeader = StageBeside(fname);
    const auto naming = [&why](const std::string& which, const std::string& file, bool ok) {
        if (!ok) why = which + std::filesystem::path(file).filename().string() + " could not be written (" + why + ")";
        return ok;
    };
    return naming("its image file ", iname,
                  WriteOneFile(stagedImage, [&](Output& out) { return out.Write(image.data, dataBytes); }, why)) &&
           naming("its header file ", fname, WriteOneFile(stagedHeader, writeHeader, why)) &&
           naming("its image file ", iname, CommitOrSay(stagedImage, why)) &&
           naming("its header file ", fname, CommitOrSay(stagedHeader, why));
}

}  // namespace parvane
