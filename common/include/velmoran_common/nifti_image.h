#pragma once
// The in-memory image record shared by the program, both libraries and the NIfTI layer.
//
// Field names, order and types follow the 32-bit NIfTI-1 I/O record, with the text fields held as
// UTF-16 and the two file names carrying explicit lengths. Pointers are native (64-bit), so nothing
// may rely on sizeof(nifti_image).

#include <cstdint>
#include <string>

class MessageSink;

struct nifti1_extension {
    int32_t esize = 0;      // size in bytes
    int32_t ecode = 0;      // extension code
    char* edata = nullptr;  // the extension's bytes (calloc/free)
};

struct nifti_image {
    int32_t ndim;
    int32_t nx, ny, nz, nt, nu, nv, nw;
    int32_t dim[8];
    int32_t nvox;
    int32_t nbyper;
    int32_t datatype;
    float dx, dy, dz, dt, du, dv, dw;
    float pixdim[8];
    float scl_slope;
    float scl_inter;
    float cal_min;
    float cal_max;
    int32_t qform_code;
    int32_t sform_code;
    int32_t freq_dim, phase_dim, slice_dim;
    int32_t slice_code;
    int32_t slice_start;
    int32_t slice_end;
    float slice_duration;
    float quatern_b, quatern_c, quatern_d, qoffset_x, qoffset_y, qoffset_z, qfac;
    float qto_xyz[4][4];
    float qto_ijk[4][4];
    float sto_xyz[4][4];
    float sto_ijk[4][4];
    float toffset;
    int32_t xyz_units;
    int32_t time_units;
    int32_t nifti_type;  // 0 ANALYZE, 1 one-file .nii, 2 .hdr + .img, 3 ASCII
    int32_t intent_code;
    float intent_p1, intent_p2, intent_p3;
    char16_t intent_name[16];
    char16_t descrip[80];
    char16_t aux_file[24];
    char16_t* fname;  // header file name, fname_len UTF-16 units, not zero-terminated (new[]/delete[])
    char16_t* iname;  // image file name, iname_len UTF-16 units, not zero-terminated (new[]/delete[])
    int32_t iname_offset;
    int32_t swapsize;
    int32_t byteorder;
    void* data;  // nvox * nbyper bytes, x fastest, then y, z, t (calloc/free)
    int32_t fname_len;
    int32_t iname_len;
    int32_t num_ext;
    nifti1_extension* ext_list;  // num_ext entries (new[]/delete[])

    // Sets the names, data and extension list to empty. Every header field is zeroed as well, so a
    // record that has not yet been through a header copy holds no garbage (in particular num_ext).
    nifti_image();
};

// NIfTI-1 datatype codes used by the system.
enum NiftiDatatype : int32_t {
    DT_UINT8_CODE = 2,
    DT_INT16_CODE = 4,
    DT_INT32_CODE = 8,
    DT_FLOAT32_CODE = 16,
    DT_FLOAT64_CODE = 64,
    DT_RGB24_CODE = 128,
    DT_INT8_CODE = 256,
    DT_UINT16_CODE = 512,
    DT_UINT32_CODE = 768,
    DT_INT64_CODE = 1024,
    DT_UINT64_CODE = 1280,
};

// Releases the extension list; always returns 0. A count/pointer mismatch gives one warning through
// `sink` (the message seam's standard-error sink without one) and releases the list array but not
// its entries' data, whose count cannot be trusted. Afterwards num_ext is 0 and ext_list is null.
int FreeNiftiExtensions(nifti_image* image, MessageSink* sink = nullptr);

// Releases a record and everything it owns (names, voxels, extensions, the record). Null is allowed.
void FreeNiftiImage(nifti_image* image);

// Copies every header field of src into dst (dimensions, spacings, scaling, transforms, codes, texts,
// offsets and byte order). dst keeps its names, name lengths and data. dst's extension list is
// replaced by a deep copy of src's, so two records never share one list. Throws std::bad_alloc when
// an extension cannot be copied (dst is then left without extensions).
void CopyNiftiHeader(nifti_image* dst, const nifti_image* src);

// Header copy idiom: makes *slot if null, copies src's header into it, gives it src's names (with
// `prefix` inserted after the last path separator when prefix != 0) and a zero-filled voxel buffer
// of nvox * nbyper bytes. Returns *slot, or null when the voxel buffer cannot be made (*slot then
// has the header and no voxels).
nifti_image* HeaderCopyInto(nifti_image*& slot, const nifti_image* src, char16_t prefix = 0);

// Full copy idiom: makes *slot if null and fills it with src's header, names and voxels. Null when
// the voxel buffer cannot be made.
nifti_image* FullCopyInto(nifti_image*& slot, const nifti_image* src);

// Replaces both file names of an image.
void SetNiftiNames(nifti_image* image, const std::u16string& fname, const std::u16string& iname);

// Size in bytes of the voxel buffer (nvox * nbyper), computed in 64 bits.
inline int64_t NiftiDataBytes(const nifti_image* image) {
    return static_cast<int64_t>(image->nvox) * image->nbyper;
}
