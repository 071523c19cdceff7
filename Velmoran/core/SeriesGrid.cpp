/*
 * Compares the grids of a series' volumes by majority and puts the outcome into one sentence for
 * the user. Both public checks run the same template and differ in the comparison and the text
 * they hand it. These two have to match: a difference the comparison counts must show in the text,
 * or the message would name two grids that look alike.
 */
#include "core/SeriesGrid.h"

#include "velmoran_common/nifti_image.h"
#include "velmoran_common/voxel_values.h"

#include <algorithm>

// Only three dimensions and the type are copied, so the number of time points plays no part in a
// comparison.
VolumeGrid::VolumeGrid(const nifti_image& image)
    : nx(image.nx), ny(image.ny), nz(image.nz), datatype(image.datatype) {}

std::string VolumeGrid::SizeText() const {
    return std::to_string(nx) + "x" + std::to_string(ny) + "x" + std::to_string(nz);
}

std::string VolumeGrid::Text() const { return SizeText() + " " + DatatypeName(datatype); }

namespace {

// The volumes off the grid most of them share, grids told apart by `same` and shown by `text`;
// `differ` says how ("size or type").
template <typename Same, typename Text>
std::string VolumesOffTheShared(const std::vector<std::filesystem::path>& files, const std::vector<VolumeGrid>& grids,
                                const char* differ, Same same, Text text) {
    if (grids.empty()) return {};
    // The grid most volumes share; on a tie the one that comes first, since nothing tells them apart.
    size_t shared = 0, sharedBy = 0;
    // Each grid is counted against the whole list, itself included, so the count is at least 1.
    // For grids A, B, B the counts are 1, 2, 2: shared ends at index 1 and sharedBy at 2.
    for (size_t k = 0; k < grids.size(); ++k) {
        const auto count = static_cast<size_t>(
            std::count_if(grids.begin(), grids.end(), [&](const VolumeGrid& grid) { return same(grid, grids[k]); }));
        if (count > sharedBy) shared = k, sharedBy = count;
    }
    if (sharedBy == grids.size()) return {};
    std::vector<size_t> odd;
    for (size_t k = 0; k < grids.size(); ++k)
        if (!same(grids[k], grids[shared])) odd.push_back(k);
    // The count is 1 only when no two grids agree, as with two differing files: the first is then
    // the reference and the second is named as odd.
    const std::string others = sharedBy == 1 ? "the other is " : "the other " + std::to_string(sharedBy) + " are ";
    if (odd.size() == 1)
        return files[odd[0]].filename().string() + " differs from the other volumes in " + differ + ": it is " +
               text(grids[odd[0]]) + ", " + others + text(grids[shared]);
    std::string names;
    // The index k picks from both lists, so files needs an entry for each grid.
    for (size_t k : odd)
        names += (names.empty() ? "" : ", ") + files[k].filename().string() + " (" + text(grids[k]) + ")";
    return names + " differ from the other volumes in " + differ + ": " + others + text(grids[shared]);
}

}  // namespace

std::string VolumesOffTheSeriesGrid(const std::vector<std::filesystem::path>& files,
                                    const std::vector<VolumeGrid>& grids) {
    return VolumesOffTheShared(
        files, grids, "size or type", [](const VolumeGrid& a, const VolumeGrid& b) { return a == b; },
        [](const VolumeGrid& grid) { return grid.Text(); });
}

std::string VolumesOffTheSeriesSize(const std::vector<std::filesystem::path>& files,
                                    const std::vector<VolumeGrid>& grids) {
    return VolumesOffTheShared(
        files, grids, "size", [](const VolumeGrid& a, const VolumeGrid& b) { return a.SameSize(b); },
        [](const VolumeGrid& grid) { return grid.SizeText(); });
}
