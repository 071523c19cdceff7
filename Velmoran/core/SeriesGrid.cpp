#include "core/SeriesGrid.h"

#include "velmoran_common/nifti_image.h"
#include "velmoran_common/voxel_values.h"

#include <algorithm>

VolumeGrid::VolumeGrid(const nifti_image& image)
    : nx(image.nx), ny(image.ny), nz(image.nz), datatype(image.datatype) {}

std::string VolumeGrid::Text() const {
    return std::to_string(nx) + "x" + std::to_string(ny) + "x" + std::to_string(nz) + " " + DatatypeName(datatype);
}

std::string VolumesOffTheSeriesGrid(const std::vector<std::filesystem::path>& files,
                                    const std::vector<VolumeGrid>& grids) {
    if (grids.empty()) return {};
    // The grid most volumes share; on a tie the one that comes first, since nothing tells them apart.
    size_t shared = 0, sharedBy = 0;
    for (size_t k = 0; k < grids.size(); ++k) {
        const auto count = static_cast<size_t>(std::count(grids.begin(), grids.end(), grids[k]));
        if (count > sharedBy) shared = k, sharedBy = count;
    }
    if (sharedBy == grids.size()) return {};
    std::vector<size_t> odd;
    for (size_t k = 0; k < grids.size(); ++k)
        if (grids[k] != grids[shared]) odd.push_back(k);
    const std::string others = sharedBy == 1 ? "the other is " : "the other " + std::to_string(sharedBy) + " are ";
    if (odd.size() == 1)
        return files[odd[0]].filename().string() + " differs from the other volumes in size or type: it is " +
               grids[odd[0]].Text() + ", " + others + grids[shared].Text();
    std::string names;
    for (size_t k : odd)
        names += (names.empty() ? "" : ", ") + files[k].filename().string() + " (" + grids[k].Text() + ")";
    return names + " differ from the other volumes in size or type: " + others + grids[shared].Text();
}
