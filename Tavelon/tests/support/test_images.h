/*
 * Builds zero-filled NIfTI images in memory for tests and hands them out as owning pointers, whose
 * deleter releases them through FreeNiftiImage. Voxels gives typed access to an image's buffer
 * without checking T against the datatype, so the caller picks a matching type and uses the
 * pointer only while the image lives.
 */
#pragma once
// Small synthetic images for the processing tests.

#include "velmoran_common/file_names.h"
#include "velmoran_common/nifti_image.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

struct ImageDeleter {
    void operator()(nifti_image* image) const { FreeNiftiImage(image); }
};
using ImagePtr = std::unique_ptr<nifti_image, ImageDeleter>;

// A zero-filled image of nx x ny x nz x nt voxels of the given datatype, named `path` (one file).
inline ImagePtr MakeImage(int nx, int ny, int nz, int nt, int32_t datatype, const std::string& path = "/data/sub1/vol.nii") {
    ImagePtr image(new nifti_image());
    nifti_image* im = image.get();
    im->nx = im->dim[1] = nx;
    im->ny = im->dim[2] = ny;
    im->nz = im->dim[3] = nz;
    im->nt = im->dim[4] = nt;
    im->nu = im->nv = im->nw = 1;
    im->dim[5] = im->dim[6] = im->dim[7] = 1;
    // A single volume counts as three-dimensional: nt = 1 gives 3 and nt = 5 gives 4, while dim[4]
    // holds nt in both cases.
    im->ndim = im->dim[0] = nt > 1 ? 4 : 3;
    im->nvox = nx * ny * nz * nt;
    im->datatype = datatype;
    im->nbyper = datatype == DT_UINT8_CODE ? 1 : datatype == DT_INT16_CODE ? 2 : 4;
    im->dx = im->dy = im->dz = 2.0f;
    im->dt = 2.0f;
    im->pixdim[1] = im->pixdim[2] = im->pixdim[3] = 2.0f;
    im->pixdim[4] = 2.0f;
    im->scl_slope = 1.0f;
    im->nifti_type = 1;
    im->data = std::calloc(static_cast<size_t>(NiftiDataBytes(im)), 1);
    SetNiftiNames(im, Utf8ToUtf16(path), Utf8ToUtf16(path));
    return image;
}

template <typename T>
T* Voxels(const ImagePtr& image) {
    return static_cast<T*>(image->data);
}

inline std::string NameText(const char16_t* name, int32_t length) { return Utf16ToUtf8(name, length); }
