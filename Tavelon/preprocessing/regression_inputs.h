#pragma once
// Reading the images that the regressions, normalisation, masking and series outputs take: every
// reader checks the datatype and the size of the voxel buffer first, so an image of another type
// is refused instead of being read past its end as if it were float32.

#include "velmoran_common/nifti_image.h"
#include "velmoran_common/parallel_for.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Voxels of one volume: x fastest, then y, then z (nx * ny * nz); 0 for a missing or empty image.
int64_t VolumeVoxels(const nifti_image* image);

// The values of the first `voxels` voxels of an image, stored x slope + intercept by the header's
// scaling (velmoran_common/voxel_values.h). Unscaled int16 and float32 voxels are read where they
// lie; voxels of the other integer and float types (uint16 from scanners, int8, uint32, ...) and
// scaled ones are converted to float values once, as they are read, and read as float32; `storedInt16`
// still says the image holds int16, for a method that takes only int16 volumes.
struct VolumeValues {
    const void* data = nullptr;
    bool isFloat = false;
    bool storedInt16 = false;
    std::shared_ptr<const std::vector<float>> converted;  // owns `data` for a converted type
    double operator()(int64_t v) const {
        return isFloat ? static_cast<double>(static_cast<const float*>(data)[v])
                       : static_cast<double>(static_cast<const int16_t*>(data)[v]);
    }
    explicit operator bool() const { return data != nullptr; }
};
// An empty reader for a null image, another datatype or a buffer of fewer than `voxels` values.
VolumeValues ReadVolumeValues(const nifti_image* image, int64_t voxels);

// Whether `image` lies on the grid of `volume`: the same nx, ny, nz and, when both carry a
// voxel-to-world transform (sform, else qform), the same transform within rounding. A map of
// another grid with as many voxels or more would otherwise be read misaligned.
bool OnGridOf(const nifti_image* image, const nifti_image* volume);

// The values of a tissue map (white matter, CSF, grey matter) on the grid of a volume, stored x slope +
// intercept by the header's scaling, of any plain number type, as ReadVolumeValues reads volumes. An
// unscaled float32 map is read where it lies, and an unscaled uint8 map as its bytes (they are its
// values); any other map (int16, uint16, float64, a scaled map, a uint8 map with an intercept) is
// converted to float values once, as it is read.
struct TissueValues {
    const uint8_t* bytes = nullptr;  // an unscaled uint8 map's bytes, else null
    const float* values = nullptr;   // every other map's values, else null
    bool storedUint8 = false;        // the map holds uint8 numbers, whatever its scaling
    std::shared_ptr<const std::vector<float>> converted;  // owns `values` for a converted map
    double operator()(int64_t v) const {
        return bytes != nullptr ? static_cast<double>(bytes[v]) : static_cast<double>(values[v]);
    }
    explicit operator bool() const { return bytes != nullptr || values != nullptr; }
};
// What keeps `map` from being read as a tissue map on the grid of `volume`: "is missing", "holds no
// numbers (integer or float): it is rgb24", "is not on the volume's grid" or "holds fewer voxels than
// the volume"; empty when it can be read.
std::string TissueMapFault(const nifti_image* map, const nifti_image* volume);
// The values of `map` on the grid of `volume`; an empty reader where TissueMapFault names a fault.
// With `asFloat` an unscaled uint8 map is converted to float values too.
TissueValues ReadTissueValues(const nifti_image* map, const nifti_image* volume, bool asFloat = false);
// Two maps read as one kind, for loops typed by it: both as bytes where both are unscaled uint8, else
// both as float values. Empty readers where either map cannot be read.
void ReadTissuePair(const nifti_image* first, const nifti_image* second, const nifti_image* volume,
                    TissueValues& firstValues, TissueValues& secondValues);

// The bytes of a uint8 mask on the grid of `volume`, else null.
const uint8_t* MaskBytes(const nifti_image* mask, const nifti_image* volume);

// The output volume of a regression in `slot` (made when absent): the volume's header, float32, one
// volume, a zero-filled voxel buffer, and the volume's names with `prefix` inserted after the last
// path separator (a one-file image names both files from its image-file name). Null when memory
// runs out. The output holds its values: a scaled volume's scaling is not copied. With zeroFill false
// a buffer of the right size is kept as it is, for a caller that writes every voxel.
nifti_image* MakeFloatVolumeLike(nifti_image*& slot, const nifti_image* volume, char16_t prefix, bool zeroFill = true);

// Sums over the voxels 0..voxels-1 computed in fixed blocks whose partial sums are added in block
// order, so the result does not depend on the number of threads. `part(begin, end, sums)` adds the
// block's values into sums[0..N-1].
template <size_t N, typename Part>
std::array<double, N> BlockSums(int64_t voxels, Part&& part) {
    constexpr int64_t kBlock = 1 << 14;
    const int64_t blocks = (voxels + kBlock - 1) / kBlock;
    std::vector<std::array<double, N>> partial(static_cast<size_t>(blocks), std::array<double, N>{});
    ParallelFor(
        blocks,
        [&](int64_t b, int64_t e) {
            for (int64_t block = b; block < e; ++block)
                part(block * kBlock, std::min(voxels, (block + 1) * kBlock), partial[static_cast<size_t>(block)].data());
        },
        1);
    std::array<double, N> total{};
    for (const auto& p : partial)
        for (size_t i = 0; i < N; ++i) total[i] += p[i];
    return total;
}
