// Masking: the voxels of a volume outside a uint8 mask are set to 0, in place. A voxel is inside
// where its mask byte is exactly 1.
#include "QZ_fMRIProcessing.h"
#include "regression_inputs.h"

#include <cstring>

nifti_image* QZ_fMRIProcessing::MaskNIm(nifti_image* image, nifti_image* mask) {
    const int64_t voxels = VolumeVoxels(image);
    const VolumeValues values = ReadVolumeValues(image, voxels);
    const uint8_t* inside = MaskBytes(mask, image);
    if (!values || inside == nullptr) {
        // Refused rather than handed back unchanged, so the caller does not write it as if masked.
        ShowMessage("Masking needs an image of numbers (integer or float) and a uint8 mask on its grid; the image was not masked.");
        return nullptr;
    }
    const size_t bytes = static_cast<size_t>(image->nbyper);
    char* data = static_cast<char*>(image->data);
    // The first volume only.
    ParallelFor(
        voxels,
        [&](int64_t b, int64_t e) {
            for (int64_t v = b; v < e; ++v)
                if (inside[v] != 1) std::memset(data + v * bytes, 0, bytes);
        },
        1 << 16);
    return image;
}
