#pragma once
// The published 348-byte NIfTI-1 header, as it lies at the start of a .nii or .hdr file.
//
// Declared here rather than taken from nifticlib's nifti1.h because that header also declares a
// `nifti1_extension` of its own, which would clash with the image record's. Only the file that talks
// to nifticlib includes nifti1.h, and it checks there that both layouts agree byte for byte.

#include <cstdint>

struct nifti_1_header {
    int32_t sizeof_hdr;      // 348
    char data_type[10];
    char db_name[18];
    int32_t extents;
    int16_t session_error;
    char regular;
    char dim_info;           // freq_dim | phase_dim << 2 | slice_dim << 4
    int16_t dim[8];
    float intent_p1;
    float intent_p2;
    float intent_p3;
    int16_t intent_code;
    int16_t datatype;
    int16_t bitpix;
    int16_t slice_start;
    float pixdim[8];         // pixdim[0] holds qfac
    float vox_offset;
    float scl_slope;
    float scl_inter;
    int16_t slice_end;
    char slice_code;
    char xyzt_units;
    float cal_max;
    float cal_min;
    float slice_duration;
    float toffset;
    int32_t glmax;
    int32_t glmin;
    char descrip[80];
    char aux_file[24];
    int16_t qform_code;
    int16_t sform_code;
    float quatern_b;
    float quatern_c;
    float quatern_d;
    float qoffset_x;
    float qoffset_y;
    float qoffset_z;
    float srow_x[4];
    float srow_y[4];
    float srow_z[4];
    char intent_name[16];
    char magic[4];           // "n+1\0" one file, "ni1\0" header + image pair
};
static_assert(sizeof(nifti_1_header) == 348, "the NIfTI-1 header is 348 bytes on disk");
