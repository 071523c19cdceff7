/*
 * Decides whether an image can be read as a label or probability volume. The constructor returns
 * at the first failed check, leaving valid() false and a grid of zeros, and sets valid_ only after
 * all other fields.
 */
#include "connectivity/region_tables_label_volume.h"

namespace tavelon {

namespace {

// Returns 0 for an unsupported datatype. The codes must match the switches in VisitStored and
// StoredAt, which otherwise visit nothing or read 0.
int BytesPerValue(int32_t datatype) {
    switch (datatype) {
        case 2: case 256: return 1;
        case 4: case 512: return 2;
        case 8: case 16: case 768: return 4;
        case 64: return 8;
        default: return 0;
    }
}

}  // namespace

LabelVolume::LabelVolume(const nifti_image* image) {
    if (image == nullptr || image->data == nullptr) return;
    const int bytes = BytesPerValue(image->datatype);
    if (bytes == 0) return;
    // Voxel coordinates are stored as 16-bit grid indices.
    if (image->nx < 1 || image->ny < 1 || image->nz < 1 || image->nx > 32767 || image->ny > 32767 ||
        image->nz > 32767)
        return;
    const int64_t voxels = static_cast<int64_t>(image->nx) * image->ny * image->nz;
    if (static_cast<int64_t>(image->nvox) < voxels || NiftiDataBytes(image) < voxels * bytes ||
        image->nbyper != bytes)
        return;
    nx_ = image->nx;
    ny_ = image->ny;
    nz_ = image->nz;
    voxelCount_ = voxels;
    datatype_ = image->datatype;
    data_ = image->data;
    scaling_ = ScalingOf(*image);
    scaled_ = !IsUnscaled(scaling_);
    valid_ = true;
}

}  // namespace tavelon
