#pragma once
// The AAL regions on the 3 mm grid (61 x 73 x 61) that the data root's WAAL.nii holds: read from
// the data root when it is there, else made the way prepare-data-root makes it from the atlas that
// Debian's mricron-data ships. Null when neither is available.

#include <filesystem>

#include "parvane/KVQ_NIFTI_IO.h"
#include "atlas_labels.h"
#include "velmoran_common/data_root.h"
#include "mni_grid.h"

namespace model_test {

inline OwnedImage AALRegionsOn3mmGrid() {
    KVQ_NIFTI_IO io;
    const std::filesystem::path fromDataRoot = DataRootPath(R"(D:\ZQV\NormTemplate\WAAL.nii)");
    if (std::filesystem::exists(fromDataRoot)) {
        nifti_image* copy = nullptr;
        if (const nifti_image* read = io.nifti_image_read(fromDataRoot.string(), 1)) FullCopyInto(copy, read);
        return OwnedImage(copy);
    }
    const std::filesystem::path templates = "/usr/share/mricron/templates";
    if (!std::filesystem::exists(templates / "aal.nii.gz")) return nullptr;
    const nifti_image* atlas = io.nifti_image_read((templates / "aal.nii.gz").string(), 1);
    if (atlas == nullptr) return nullptr;
    nifti_image* regions = nullptr;
    FullCopyInto(regions, atlas);
    OwnedImage oneMillimetre(regions);
    MapAALLabels(*atlas, ReadAALLabelValues(templates / "aal.nii.txt"), *oneMillimetre);
    OwnedImage grid = MakeGridImage(*oneMillimetre, kMni3mm, DT_UINT8_CODE);
    ResampleNearest(*oneMillimetre, *grid);
    return grid;
}

}  // namespace model_test
