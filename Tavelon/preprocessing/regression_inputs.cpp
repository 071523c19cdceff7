// Readers of the regression inputs.
#include "regression_inputs.h"

#include "preprocessing/image_names.h"
#include "velmoran_common/file_names.h"
#include "velmoran_common/voxel_values.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Turns NIfTI images into typed voxel readers and prepares the float output volume of a
// regression. A reader first checks type, buffer size and, for maps and masks, the grid; it then
// points straight into the image where the stored values can be used as they are, or into a
// converted float copy that it shares ownership of. In the first case the image must outlive the
// reader. Input that fails a check gives an empty reader or null, so callers test the result
// before indexing it.
bool HoldsVoxels(const nifti_image* image, int64_t voxels, int bytesPerVoxel) {
    return image != nullptr && image->data != nullptr && voxels > 0 && image->nbyper == bytesPerVoxel &&
           NiftiDataBytes(image) >= voxels * bytesPerVoxel;
}

// The first `voxels` values of an image of plain numbers, converted to float once, in parallel.
std::shared_ptr<std::vector<float>> ConvertedValues(const nifti_image* image, int64_t voxels, VoxelScaling scaling) {
    auto converted = std::make_shared<std::vector<float>>(static_cast<size_t>(voxels));
    float* to = converted->data();
    ParallelFor(voxels, [&](int64_t b, int64_t e) {
        // Each range writes only its own part of the output, starting at to + b, so the ranges
        // need no locking.
        ConvertVoxelsToFloat(image->datatype, image->data, b, e - b, scaling, to + b);
    }, 1 << 15);
    return converted;
}

}  // namespace

int64_t VolumeVoxels(const nifti_image* image) {
    if (image == nullptr || image->nx <= 0 || image->ny <= 0 || image->nz <= 0) return 0;
    // Widened before multiplying: 2048 x 2048 x 1024 is 4294967296, more than a 32-bit int can
    // hold.
    return static_cast<int64_t>(image->nx) * image->ny * image->nz;
}

VolumeValues ReadVolumeValues(const nifti_image* image, int64_t voxels) {
    VolumeValues values;
    if (image == nullptr) return values;
    // Set before the size checks, so it can be true even when the reader comes back empty.
    values.storedInt16 = image->datatype == DT_INT16_CODE;
    const VoxelScaling scaling = ScalingOf(*image);
    const bool unscaled = IsUnscaled(scaling);
    if (unscaled && image->datatype == DT_INT16_CODE && HoldsVoxels(image, voxels, 2)) {
        values.data = image->data;
    } else if (unscaled && image->datatype == DT_FLOAT32_CODE && HoldsVoxels(image, voxels, 4)) {
        values.data = image->data;
        values.isFloat = true;
    } else if (HoldsPlainNumbers(image->datatype) && HoldsVoxels(image, voxels, PlainNumberBytes(image->datatype))) {
        auto converted = ConvertedValues(image, voxels, scaling);
        values.data = converted->data();
        values.isFloat = true;
        // Moving the shared pointer leaves the vector where it is, so the data pointer taken above
        // stays valid.
        values.converted = std::move(converted);
    }
    return values;
}

namespace {

// The voxel-to-world matrix a reader uses: the sform when it is set, else the qform; null for none.
const float (*WorldTransform(const nifti_image* image))[4] {
    if (image->sform_code > 0) return image->sto_xyz;
    if (image->qform_code > 0) return image->qto_xyz;
    return nullptr;
}

}  // namespace

bool OnGridOf(const nifti_image* image, const nifti_image* volume) {
    if (image == nullptr || volume == nullptr) return false;
    if (image->nx != volume->nx || image->ny != volume->ny || image->nz != volume->nz) return false;
    const auto* a = WorldTransform(image);
    const auto* b = WorldTransform(volume);
    // Without a transform on both sides there is nothing to compare, and equal extents are enough.
    if (a == nullptr || b == nullptr) return true;
    // Within rounding: the matrices are stored as floats and may come from a quaternion.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            if (!(std::fabs(a[i][j] - b[i][j]) <= 1e-4 * std::max({1.0f, std::fabs(a[i][j]), std::fabs(b[i][j])})))
                return false;
    // All twelve entries agreed. The tolerance is 1e-4 times the larger magnitude, but at least
    // 1e-4: an offset of 90 may differ by about 0.009, an entry below 1 by 0.0001. The negated
    // comparison makes a NaN count as a mismatch.
    return true;
}

std::string TissueMapFault(const nifti_image* map, const nifti_image* volume) {
    if (map == nullptr || map->data == nullptr) return "is missing";
    // A null volume ends up here too, since OnGridOf returns false for it.
    if (!OnGridOf(map, volume)) return "is not on the volume's grid";
    if (!HoldsPlainNumbers(map->datatype))
        return "holds no numbers (integer or float): it is " + DatatypeName(map->datatype);
    if (!HoldsVoxels(map, VolumeVoxels(volume), PlainNumberBytes(map->datatype)))
        return "holds fewer voxels than the volume";
    return {};
}

TissueValues ReadTissueValues(const nifti_image* map, const nifti_image* volume, bool asFloat) {
    TissueValues values;
    // After this test the buffer is known to cover the volume, so the branches below need no size
    // check of their own.
    if (!TissueMapFault(map, volume).empty()) return values;
    values.storedUint8 = map->datatype == DT_UINT8_CODE;
    const VoxelScaling scaling = ScalingOf(*map);
    const bool unscaled = IsUnscaled(scaling);
    if (unscaled && map->datatype == DT_FLOAT32_CODE) {
        values.values = static_cast<const float*>(map->data);
    } else if (unscaled && values.storedUint8 && !asFloat) {
        values.bytes = static_cast<const uint8_t*>(map->data);
    } else {
        auto converted = ConvertedValues(map, VolumeVoxels(volume), scaling);
        values.values = converted->data();
        values.converted = std::move(converted);
    }
    return values;
}

void ReadTissuePair(const nifti_image* first, const nifti_image* second, const nifti_image* volume,
                    TissueValues& firstValues, TissueValues& secondValues) {
    firstValues = ReadTissueValues(first, volume);
    secondValues = ReadTissueValues(second, volume);
    // One unreadable map empties both readers, so a caller never gets half a pair.
    if (!firstValues || !secondValues) {
        firstValues = secondValues = TissueValues{};
        return;
    }
    // A map of bytes beside a map of float values is read as float values too.
    if (firstValues.bytes != nullptr && secondValues.bytes == nullptr)
        firstValues = ReadTissueValues(first, volume, true);
    else if (secondValues.bytes != nullptr && firstValues.bytes == nullptr)
        secondValues = ReadTissueValues(second, volume, true);
}

const uint8_t* MaskBytes(const nifti_image* mask, const nifti_image* volume) {
    const int64_t voxels = VolumeVoxels(volume);
    // Only the type, size and grid are checked; the header's scaling is not applied, so callers
    // see the stored bytes.
    if (mask == nullptr || !OnGridOf(mask, volume) || mask->datatype != DT_UINT8_CODE || !HoldsVoxels(mask, voxels, 1)) return nullptr;
    return static_cast<const uint8_t*>(mask->data);
}

// Reuses the image in slot across calls, and its voxel buffer too when the byte size is unchanged.
// volume must not be null, because its fields are read without a test. On failure null is returned
// but slot keeps its image, without a buffer, ready for another call.
nifti_image* MakeFloatVolumeLike(nifti_image*& slot, const nifti_image* volume, char16_t prefix, bool zeroFill) {
    if (slot == nullptr) slot = new nifti_image();
    // Measured before the header is overwritten, since afterwards the size would describe the new
    // volume. -1 marks a missing buffer and can never equal the new size.
    const int64_t previousBytes = slot->data != nullptr ? NiftiDataBytes(slot) : -1;
    CopyNiftiHeader(slot, volume);
    nifti_image* out = slot;
    MarkUnscaled(*out);
    out->datatype = DT_FLOAT32_CODE;
    out->nbyper = 4;
    // One volume, whatever the source's later extents say.
    out->nt = out->nu = out->nv = out->nw = 1;
    // The dim array repeats the extents held in nt to nw, so both are reset to keep the header
    // consistent.
    for (int d = 4; d < 8; ++d) out->dim[d] = 1;
    out->ndim = out->dim[0] = 3;
    out->nvox = static_cast<int32_t>(VolumeVoxels(volume));
    const std::u16string iname = NameOf(volume->iname, volume->iname_len);
    const std::u16string fname = volume->nifti_type == 1 ? iname : NameOf(volume->fname, volume->fname_len);
    SetNiftiNames(out, InsertPrefixAfterLastSeparator(fname, prefix), InsertPrefixAfterLastSeparator(iname, prefix));
    // A buffer of the right size from the previous call is cleared rather than made again.
    const size_t bytes = static_cast<size_t>(std::max<int64_t>(NiftiDataBytes(out), 1));
    if (out->data != nullptr && static_cast<int64_t>(bytes) == previousBytes) {
        if (zeroFill) std::memset(out->data, 0, bytes);
        return out;
    }
    // free accepts null, so a first call needs no special case. The new buffer is zeroed whatever
    // zeroFill says.
    std::free(out->data);
    out->data = std::calloc(bytes, 1);
    return out->data != nullptr ? out : nullptr;
}
