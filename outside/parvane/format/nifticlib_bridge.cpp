#include "nifticlib_bridge.h"

#include "stored_header.h"
#include "velmoran_common/file_names.h"
#include "velmoran_common/folder_listing.h"
#include "voxel_reader.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

// nifticlib's record, extension and header types share their names with this project's; renaming
// them while its header is read keeps both in one translation unit. Its functions have C linkage, so
// the renamed types change no symbol.
#define nifti_image nl_nifti_image
#define nifti1_extension nl_nifti1_extension
#define nifti_1_header nl_nifti_1_header
#include <nifti1_io.h>
#undef nifti_image
#undef nifti1_extension
#undef nifti_1_header

static_assert(sizeof(nl_nifti_1_header) == sizeof(nifti_1_header), "header layouts must agree");

namespace parvane {
namespace {

// nifticlib reports every failure on stderr at its default level; the layer reports failure by a null
// result instead.
void QuietNifticlib() {
    static std::once_flag once;
    std::call_once(once, [] { ::nifti_set_debug_level(0); });
}

struct NifticlibImageDeleter {
    void operator()(nl_nifti_image* image) const { ::nifti_image_free(image); }
};
using NifticlibImage = std::unique_ptr<nl_nifti_image, NifticlibImageDeleter>;

// Stored text is 8-bit; the record keeps it as 16-bit code units, one per byte (Latin-1), up to the
// first NUL and at most N - 1 of them (the record's text always ends in a NUL). So the text comes
// back unchanged when written; bytes after its first NUL (and the last byte of a field filled to
// the end) do not, and the field is written NUL-padded.
template <size_t N>
void TextToRecord(char16_t (&to)[N], const char* from) {
    size_t n = 0;
    for (; n < N - 1 && from[n] != '\0'; ++n) to[n] = static_cast<unsigned char>(from[n]);
    for (; n < N; ++n) to[n] = 0;
}

template <size_t N>
void TextFromRecord(char (&to)[N], const char16_t (&from)[N]) {
    size_t n = 0;
    for (; n < N - 1 && from[n] != 0; ++n) to[n] = from[n] < 256 ? static_cast<char>(from[n]) : '?';
    for (; n < N; ++n) to[n] = '\0';
}

void CopyMatrix(float (&to)[4][4], const mat44& from) { std::memcpy(to, from.m, sizeof(to)); }
void CopyMatrix(mat44& to, const float (&from)[4][4]) { std::memcpy(to.m, from, sizeof(from)); }

// nx * ny * ... over the used dimensions, or -1 when a dimension is not positive or the product does
// not fit the record's 32-bit voxel count.
int64_t CheckedVoxelCount(const int (&dim)[8]) {
    if (dim[0] < 1 || dim[0] > 7) return -1;
    int64_t count = 1;
    for (int d = 1; d <= dim[0]; ++d) {
        if (dim[d] <= 0) return -1;
        count *= dim[d];
        if (count > INT32_MAX) return -1;
    }
    return count;
}

// What this layer accepts from nifticlib: a known datatype whose size matches, sensible dimensions
// and a voxel count that the record can hold.
bool IsUsable(const nl_nifti_image& image) {
    int bytes = BytesPerVoxel(image.datatype);
    if (bytes == 0 || bytes != image.nbyper) return false;
    int64_t count = CheckedVoxelCount(image.dim);
    return count > 0 && static_cast<size_t>(count) == image.nvox;
}

nifti_image* ToRecord(nl_nifti_image& from, const std::u16string& fname, const std::u16string& iname) {
    auto* to = new nifti_image();
    to->ndim = from.ndim;
    to->nx = from.nx; to->ny = from.ny; to->nz = from.nz; to->nt = from.nt;
    to->nu = from.nu; to->nv = from.nv; to->nw = from.nw;
    std::memcpy(to->dim, from.dim, sizeof(to->dim));
    to->nvox = static_cast<int32_t>(from.nvox);
    to->nbyper = from.nbyper;
    to->datatype = from.datatype;
    to->dx = from.dx; to->dy = from.dy; to->dz = from.dz; to->dt = from.dt;
    to->du = from.du; to->dv = from.dv; to->dw = from.dw;
    std::memcpy(to->pixdim, from.pixdim, sizeof(to->pixdim));
    to->scl_slope = from.scl_slope;
    to->scl_inter = from.scl_inter;
    to->cal_min = from.cal_min;
    to->cal_max = from.cal_max;
    to->qform_code = from.qform_code;
    to->sform_code = from.sform_code;
    to->freq_dim = from.freq_dim; to->phase_dim = from.phase_dim; to->slice_dim = from.slice_dim;
    to->slice_code = from.slice_code;
    to->slice_start = from.slice_start;
    to->slice_end = from.slice_end;
    to->slice_duration = from.slice_duration;
    to->quatern_b = from.quatern_b; to->quatern_c = from.quatern_c; to->quatern_d = from.quatern_d;
    to->qoffset_x = from.qoffset_x; to->qoffset_y = from.qoffset_y; to->qoffset_z = from.qoffset_z;
    to->qfac = from.qfac;
    CopyMatrix(to->qto_xyz, from.qto_xyz);
    CopyMatrix(to->qto_ijk, from.qto_ijk);
    CopyMatrix(to->sto_xyz, from.sto_xyz);
    CopyMatrix(to->sto_ijk, from.sto_ijk);
    to->toffset = from.toffset;
    to->xyz_units = from.xyz_units;
    to->time_units = from.time_units;
    to->nifti_type = from.nifti_type;
    to->intent_code = from.intent_code;
    to->intent_p1 = from.intent_p1; to->intent_p2 = from.intent_p2; to->intent_p3 = from.intent_p3;
    TextToRecord(to->intent_name, from.intent_name);
    TextToRecord(to->descrip, from.descrip);
    TextToRecord(to->aux_file, from.aux_file);
    to->iname_offset = from.iname_offset;
    to->swapsize = from.swapsize;
    to->byteorder = from.byteorder;
    SetNiftiNames(to, fname, iname);

    // The voxels change hands without a copy: nifticlib allocates them with calloc, as the record does.
    to->data = from.data;
    from.data = nullptr;

    if (from.num_ext > 0 && from.ext_list != nullptr) {
        // esize keeps its on-disk meaning (8 bytes of esize/ecode plus the data, a multiple of 16);
        // edata is made esize bytes long so that every copy of esize bytes stays inside it.
        to->ext_list = new nifti1_extension[from.num_ext];
        to->num_ext = from.num_ext;
        for (int e = 0; e < from.num_ext; ++e) {
            const nl_nifti1_extension& source = from.ext_list[e];
            nifti1_extension& target = to->ext_list[e];
            target.esize = source.esize;
            target.ecode = source.ecode;
            size_t size = source.esize > 0 ? static_cast<size_t>(source.esize) : 0;
            target.edata = static_cast<char*>(std::calloc(size > 0 ? size : 1, 1));
            if (source.edata != nullptr && size > 8) std::memcpy(target.edata, source.edata, size - 8);
        }
    }
    return to;
}

void FromRecord(nl_nifti_image& to, const nifti_image& from) {
    std::memset(static_cast<void*>(&to), 0, sizeof(to));
    to.ndim = from.ndim;
    to.nx = from.nx; to.ny = from.ny; to.nz = from.nz; to.nt = from.nt;
    to.nu = from.nu; to.nv = from.nv; to.nw = from.nw;
    std::memcpy(to.dim, from.dim, sizeof(to.dim));
    to.nvox = from.nvox > 0 ? static_cast<size_t>(from.nvox) : 0;
    to.nbyper = from.nbyper;
    to.datatype = from.datatype;
    to.dx = from.dx; to.dy = from.dy; to.dz = from.dz; to.dt = from.dt;
    to.du = from.du; to.dv = from.dv; to.dw = from.dw;
    std::memcpy(to.pixdim, from.pixdim, sizeof(to.pixdim));
    to.scl_slope = from.scl_slope;
    to.scl_inter = from.scl_inter;
    to.cal_min = from.cal_min;
    to.cal_max = from.cal_max;
    to.qform_code = from.qform_code;
    to.sform_code = from.sform_code;
    to.freq_dim = from.freq_dim; to.phase_dim = from.phase_dim; to.slice_dim = from.slice_dim;
    to.slice_code = from.slice_code;
    to.slice_start = from.slice_start;
    to.slice_end = from.slice_end;
    to.slice_duration = from.slice_duration;
    to.quatern_b = from.quatern_b; to.quatern_c = from.quatern_c; to.quatern_d = from.quatern_d;
    to.qoffset_x = from.qoffset_x; to.qoffset_y = from.qoffset_y; to.qoffset_z = from.qoffset_z;
    to.qfac = from.qfac;
    CopyMatrix(to.qto_xyz, from.qto_xyz);
    CopyMatrix(to.qto_ijk, from.qto_ijk);
    CopyMatrix(to.sto_xyz, from.sto_xyz);
    CopyMatrix(to.sto_ijk, from.sto_ijk);
    to.toffset = from.toffset;
    to.xyz_units = from.xyz_units;
    to.time_units = from.time_units;
    to.nifti_type = from.nifti_type;
    to.intent_code = from.intent_code;
    to.intent_p1 = from.intent_p1; to.intent_p2 = from.intent_p2; to.intent_p3 = from.intent_p3;
    TextFromRecord(to.intent_name, from.intent_name);
    TextFromRecord(to.descrip, from.descrip);
    TextFromRecord(to.aux_file, from.aux_file);
    to.iname_offset = from.iname_offset;
    to.swapsize = from.swapsize;
    to.byteorder = from.byteorder;
}

bool EndsWith(const std::string& text, const char* suffix) {
    size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

bool EndsWithNoCase(const std::string& text, const char* suffix) {
    size_t n = std::strlen(suffix);
    if (text.size() < n) return false;
    for (size_t c = 0; c < n; ++c)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + c])) != suffix[c]) return false;
    return true;
}

bool HasImageFileEnding(const std::string& path) {
    return EndsWithNoCase(path, ".img") || EndsWithNoCase(path, ".img.gz");
}

// The file that holds the header of the image named by `path` (itself for .nii and .hdr, the .hdr
// beside a .img), as nifticlib finds it; empty when there is none.
std::string HeaderFileOf(const std::string& path) {
    char* found = ::nifti_findhdrname(path.c_str());
    if (found == nullptr) return {};
    std::string name = found;
    std::free(found);
    return name;
}

std::string FileNameOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// Why the other file `path` of a pair cannot be read, naming it as `which` ("its image file x.img"),
// with the system's reason; empty when it can.
std::string PartnerUnreadable(const std::string& path, const std::string& which) {
    const std::string reason = UnreadableReason(path);
    return reason.empty() ? reason : which + " could not be read: " + reason;
}

// The header file beside the image file `path` of a pair (x.hdr beside x.img, x.HDR beside x.IMG,
// keeping a .gz) when it is there; empty when it is not.
std::string HeaderBesideImageFile(const std::string& path) {
    std::error_code ec;
    const bool gz = EndsWithNoCase(path, ".gz");
    const std::string stem = path.substr(0, path.size() - (gz ? 7 : 4));
    const std::string gzEnding = gz ? path.substr(path.size() - 3) : "";
    for (const char* ending : {".hdr", ".HDR"}) {
        const std::string header = stem + ending + gzEnding;
        if (std::filesystem::is_regular_file(header, ec)) return header;
    }
    return {};
}

// nifticlib leaves an ANALYZE header's scale unread; SPM keeps one in funused1 (see SpmScaleFactor).
void ApplySpmScaleFactor(nl_nifti_image& image, const StoredHeader& stored) {
    const float factor = SpmScaleFactor(stored);
    if (factor == 0.0f) return;
    image.scl_slope = factor;
    image.scl_inter = 0.0f;
}

}  // namespace

int BytesPerVoxel(int datatype) {
    switch (datatype) {
        case DT_UINT8: case DT_INT8: return 1;
        case DT_INT16: case DT_UINT16: return 2;
        case DT_RGB24: return 3;
        case DT_INT32: case DT_UINT32: case DT_FLOAT32: case DT_RGBA32: return 4;
        case DT_INT64: case DT_UINT64: case DT_FLOAT64: case DT_COMPLEX64: return 8;
        case DT_FLOAT128: case DT_COMPLEX128: return 16;
        case DT_COMPLEX256: return 32;
        default: return 0;
    }
}

nifti_image* ReadImageFile(const std::string& path, bool readData, std::string& problem, bool& memoryRanOut,
                           VoxelSizes sizes) {
    QuietNifticlib();
    problem.clear();
    memoryRanOut = false;
    std::error_code ec;
    if (path.empty()) {
        problem = "no file name was given";
        return nullptr;
    }
    if (!std::filesystem::exists(path, ec)) {
        problem = "the file does not exist";
        return nullptr;
    }
    if (!std::filesystem::is_regular_file(path, ec)) {
        problem = "it is not a file";
        return nullptr;
    }

    // nifticlib tells a file it cannot open from a missing one no better than by its name.
    problem = UnreadableReason(path);
    if (!problem.empty()) return nullptr;

    // The header is judged by this layer first, so that a refusal carries its reason.
    const std::string headerFile = HeaderFileOf(path);
    if (headerFile.empty()) {
        if (!HasImageFileEnding(path)) {
            problem = "its name does not end in .nii, .hdr or .img";
        } else if (const std::string header = HeaderBesideImageFile(path); !header.empty()) {
            problem = PartnerUnreadable(header, "its header file " + FileNameOf(header));
            if (problem.empty()) problem = "its header file " + FileNameOf(header) + " could not be opened";
        } else {
            problem = "its header file (.hdr) is missing";
        }
        return nullptr;
    }
    StoredHeader stored;
    problem = ReadStoredHeader(headerFile, stored, sizes);
    if (!problem.empty()) return nullptr;

    // Header first: nothing is allocated for the voxels until the header has been judged sound.
    NifticlibImage image(::nifti_image_read(path.c_str(), 0));
    if (!image || !IsUsable(*image) || image->fname == nullptr || image->iname == nullptr) {
        problem = "the header is invalid";
        return nullptr;
    }
    ApplySpmScaleFactor(*image, stored);
    // nifticlib names the image file of a pair "x.img" even when it reads "x.img.gz"; the record
    // names the file that is there.
    std::string iname = image->iname;
    if (!std::filesystem::is_regular_file(iname, ec) && std::filesystem::is_regular_file(iname + ".gz", ec))
        iname += ".gz";

    // A header alone may be read without its image file; voxels need it. The voxels are read here
    // rather than by nifticlib, whose loader also turns every non-finite float into 0: the layer
    // keeps stored values as they are.
    if (readData) {
        if (!std::filesystem::is_regular_file(iname, ec)) {
            problem = "its image file " + FileNameOf(iname) + " is missing";
            return nullptr;
        }
        problem = PartnerUnreadable(iname, "its image file " + FileNameOf(iname));
        if (!problem.empty()) return nullptr;
        if (image->iname_offset < 0) {
            problem = "the header is invalid: vox_offset is negative";
            return nullptr;
        }
        const size_t bytes = image->nvox * static_cast<size_t>(image->nbyper);
        const bool swap = image->byteorder != ::nifti_short_order();
        const VoxelFile which =
            image->nifti_type == NIFTI_FTYPE_NIFTI1_1 ? VoxelFile::TheFileRead : VoxelFile::ImageFileOfAPair;
        image->data =
            ReadVoxelBytes(iname, which, image->iname_offset, bytes, image->swapsize, swap, problem, memoryRanOut);
        if (image->data == nullptr) return nullptr;
    }
    return ToRecord(*image, Utf8ToUtf16(image->fname), Utf8ToUtf16(iname));
}

nifti_image* ImageFromHeader(const nifti_1_header& header, const std::string& path, std::string& problem) {
    QuietNifticlib();
    StoredHeader stored;
    problem = JudgeHeader(header, stored);
    if (!problem.empty()) return nullptr;
    nl_nifti_1_header raw;
    std::memcpy(&raw, &header, sizeof(raw));
    NifticlibImage image(::nifti_convert_nhdr2nim(raw, path.c_str()));
    if (!image || !IsUsable(*image)) {
        problem = "the header is invalid";
        return nullptr;
    }
    ApplySpmScaleFactor(*image, stored);
    std::string iname = path;
    if (image->nifti_type != NIFTI_FTYPE_NIFTI1_1) {
        // The image file of a header pair: the same name with .img for .hdr (keeping a .gz).
        bool gz = EndsWith(iname, ".gz");
        std::string stem = gz ? iname.substr(0, iname.size() - 3) : iname;
        if (EndsWith(stem, ".hdr")) iname = stem.substr(0, stem.size() - 4) + ".img" + (gz ? ".gz" : "");
        else if (EndsWith(stem, ".HDR")) iname = stem.substr(0, stem.size() - 4) + ".IMG" + (gz ? ".gz" : "");
    }
    return ToRecord(*image, Utf8ToUtf16(path), Utf8ToUtf16(iname));
}

nifti_1_header HeaderFromImage(const nifti_image& image) {
    nl_nifti_image converted;
    FromRecord(converted, image);
    nl_nifti_1_header raw = ::nifti_convert_nim2nhdr(&converted);
    nifti_1_header header;
    std::memcpy(&header, &raw, sizeof(header));
    return header;
}

}  // namespace parvane
