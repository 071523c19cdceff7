// Masking: the voxels of a volume outside a uint8 mask are set to 0, in place. A voxel is inside
// where its mask byte is exactly 1. "0" is the value, stored x slope + intercept: with an intercept
// the voxels outside hold the stored number that reads as 0, and where no stored number does, the
// volume is stored again with intercept 0 (float32 as its values, int16 under a scaling that holds
// them).
#include "QZ_fMRIProcessing.h"
#include "regression_inputs.h"
#include "velmoran_common/voxel_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The volume's values with those outside the mask 0, stored again with intercept 0: float32 as
// values, int16 under a scaling that holds them. False for another type.
bool MaskAsValues(nifti_image* image, const uint8_t* inside, int64_t voxels, VoxelScaling scaling) {
    if (image->datatype != DT_FLOAT32_CODE && image->datatype != DT_INT16_CODE) return false;
    std::vector<float> values(static_cast<size_t>(voxels));
    ConvertVoxelsToFloat(image->datatype, image->data, 0, voxels, scaling, values.data());
    ValueRange range;
    for (int64_t v = 0; v < voxels; ++v) {
        if (inside[v] != 1) values[static_cast<size_t>(v)] = 0.0f;
        range.Add(values[static_cast<size_t>(v)]);
    }
    if (image->datatype == DT_FLOAT32_CODE) {
        std::memcpy(image->data, values.data(), values.size() * sizeof(float));
        MarkUnscaled(*image);
        return true;
    }
    const VoxelScaling out = Int16OutputScaling(range, VoxelScaling{scaling.slope, 0.0});
    int16_t* stored = static_cast<int16_t*>(image->data);
    for (int64_t v = 0; v < voxels; ++v) stored[v] = StoredInt16(values[static_cast<size_t>(v)], out);
    SetScaling(*image, out);
    return true;
}

}  // namespace

nifti_image* QZ_fMRIProcessing::MaskNIm(nifti_image* image, nifti_image* mask) {
    const int64_t voxels = VolumeVoxels(image);
    const int bytesPerVoxel = image != nullptr ? PlainNumberBytes(image->datatype) : 0;
    const bool numbers = bytesPerVoxel > 0 && voxels > 0 && image->data != nullptr && image->nbyper == bytesPerVoxel &&
                         NiftiDataBytes(image) >= voxels * bytesPerVoxel;
    const uint8_t* inside = MaskBytes(mask, image);
    if (!numbers || inside == nullptr) {
        // Refused rather than handed back unchanged, so the caller does not write it as if masked.
        ShowMessage("Masking needs an image of numbers (integer or float) and a uint8 mask on its grid; the image was not masked.");
        return nullptr;
    }
    const size_t bytes = static_cast<size_t>(image->nbyper);
    const VoxelScaling scaling = ScalingOf(*image);
    unsigned char zero[8] = {};  // the bytes of the stored number that reads as 0: 0 without an intercept
    if (!StoredBytesFor(0.0, image->datatype, scaling, zero)) {
        if (MaskAsValues(image, inside, voxels, scaling)) return image;
        ShowMessage("The image's intercept leaves no stored number that reads as 0 outside the mask; the image was "
                    "not masked.");
        return nullptr;
    }
    char* data = static_cast<char*>(image->data);
    const bool zeroBytes = std::all_of(std::begin(zero), std::end(zero), [](unsigned char b) { return b == 0; });
    // The first volume only.
    ParallelFor(
        voxels,
        [&](int64_t b, int64_t e) {
            for (int64_t v = b; v < e; ++v) {
                if (inside[v] == 1) continue;
                if (zeroBytes) std::memset(data + v * bytes, 0, bytes);
                else std::memcpy(data + v * bytes, zero, bytes);
            }
        },
        1 << 16);
    return image;
}
