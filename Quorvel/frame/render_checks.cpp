/*
 * Decides whether the images, tables and numbers handed to a rendering fit together. The image
 * checks settle presence first, then the header against the data held, then scaling, and stop at
 * the first failure, so later tests can rely on earlier ones. They share one test for 8-bit grids,
 * and no state is kept between calls.
 */
#include "frame/render_checks.h"

#include "velmoran_common/counted_noun.h"
#include "velmoran_common/voxel_values.h"

#include <algorithm>

namespace {

// The sizes are tested before the voxel count is compared, because GridVoxels gives 0 for a bad
// size and 0 would fit a buffer of any length. Data beyond the first nx * ny * nz bytes is
// accepted.
bool HoldsUint8Grid(const nifti_image* image) {
    return image && image->data && image->datatype == DT_UINT8_CODE && image->nbyper == 1 && image->nx > 0 &&
           image->ny > 0 && image->nz > 0 && GridVoxels(image) <= NiftiDataBytes(image);
}

// The renderings take the bytes as labels and grey levels: a header that makes them other values
// (stored x scl_slope + scl_inter, IsScaled) would be drawn as what it does not hold.
const char* const kScaledBytes =
    " Its header scales the bytes (scl_slope, scl_inter) to other values, which the rendering does not draw.";

}  // namespace

// Widening the first factor makes the whole product 64-bit: 2048 x 2048 x 2048 is 8589934592, too
// large for a 32-bit int.
int64_t GridVoxels(const nifti_image* image) {
    if (!image || image->nx <= 0 || image->ny <= 0 || image->nz <= 0) return 0;
    return static_cast<int64_t>(image->nx) * image->ny * image->nz;
}

std::string TemplateAndLabelsProblem(const nifti_image* templateImage, const nifti_image* labels) {
    if (!templateImage || !labels) return "No template or no label image was given for the rendering.";
    if (!HoldsUint8Grid(templateImage) || !HoldsUint8Grid(labels))
        return "The template and the label image must both hold 8-bit voxels.";
    if (IsScaled(*templateImage) || IsScaled(*labels))
        return std::string("The template and the label image must both hold 8-bit voxels as they are.") +
               kScaledBytes;
    // Axes are compared one by one, since 2 x 3 x 4 and 4 x 3 x 2 have equal voxel counts but
    // index differently.
    if (templateImage->nx != labels->nx || templateImage->ny != labels->ny || templateImage->nz != labels->nz)
        return "The label image (" + std::to_string(labels->nx) + " x " + std::to_string(labels->ny) + " x " +
               std::to_string(labels->nz) + ") is not on the template's grid (" + std::to_string(templateImage->nx) +
               " x " + std::to_string(templateImage->ny) + " x " + std::to_string(templateImage->nz) + ").";
    return {};
}

std::string LabelImageProblem(const nifti_image* labels) {
    if (!labels) return "No label image was given for the rendering.";
    if (!HoldsUint8Grid(labels)) return "The label image must hold 8-bit region labels.";
    if (IsScaled(*labels))
        return std::string("The label image must hold 8-bit region labels as they are.") + kScaledBytes;
    return {};
}

std::string TableProblem(std::span<const float> table, int64_t valuesRead) {
    // A view that reads no values needs no table, so even a null one passes.
    if (valuesRead <= 0) return {};
    if (table.data() == nullptr) return "No value table was given for the rendering.";
    if (static_cast<int64_t>(table.size()) < valuesRead)
        return "The value table holds " + Counted(static_cast<int64_t>(table.size()), "value") + "; this rendering reads " +
               std::to_string(valuesRead) + ".";
    return {};
}

std::string RegionCountProblem(int n, int lowest) {
    if (n < lowest || n > 119)
        return "The region count " + std::to_string(n) + " lies outside " + std::to_string(lowest) + " to 119.";
    return {};
}

std::string LabelAboveCountProblem(const nifti_image* labels, int n) {
    // Settles that the voxels can be scanned; LabelImageProblem repeats these tests to word the
    // refusal.
    if (!HoldsUint8Grid(labels) || IsScaled(*labels)) return LabelImageProblem(labels);
    const auto* voxels = static_cast<const unsigned char*>(labels->data);
    const int64_t count = GridVoxels(labels);
    int largest = 0;
    for (int64_t v = 0; v < count; ++v) largest = std::max<int>(largest, voxels[v]);
    // Label L uses row L - 1, so label n still has the last row.
    if (largest > n)
        return "The label image holds region " + std::to_string(largest) + ", above the " + Counted(n, "region") +
               " of the value table.";
    return {};
}

std::string RegionNumberProblem(int region, int n) {
    if (region < 1 || region > n)
        return "The region number " + std::to_string(region) + " lies outside 1 to " + std::to_string(n) + ".";
    return {};
}

std::string OpacityProblem(int64_t opacityCount, int64_t voxels, bool exact) {
    // Without `exact`, 1200 values pass for 1000 voxels; an empty volume is refused even for 0
    // voxels.
    if (opacityCount < voxels || opacityCount == 0 || (exact && opacityCount != voxels))
        return "No opacity volume for this template has been loaded (" + Counted(opacityCount, "value") +
               " for " + Counted(voxels, "voxel") + ").";
    return {};
}
