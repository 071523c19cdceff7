// The region-table methods of the implementation object: each builds its table with the builders
// of region_tables.h and keeps it, with its own element count, in pBAMask or pAALMask.
#include "QZ_fMRIProcessing.h"
#include "connectivity/region_tables.h"
#include "connectivity/region_tables_label_volume.h"
#include "connectivity/tissue_map_scale.h"
#include "velmoran_common/file_names.h"

#include <string>

using tavelon::BuildRegionTable;
using tavelon::RegionTableLayout;

namespace {

// The name of the file an image was read from (its header's, for a pair), without its folder;
// empty for an image made in memory.
std::string ImageFileName(const nifti_image& image) {
    if (image.fname == nullptr || image.fname_len <= 0) return {};
    const std::string path = Utf16ToUtf8(image.fname, image.fname_len);
    return path.substr(path.find_last_of('/') + 1);
}

// Replaces a member table by a new one of `layout`.
BAMASKPAR* ReplaceTable(BAMASKPAR*& table, int& elements, const nifti_image* labels,
                        const RegionTableLayout& layout) {
    ReleaseRegionTable(table, elements);
    table = BuildRegionTable(labels, layout);
    elements = table != nullptr ? layout.slotCount : 0;
    return table;
}

}  // namespace

BAMASKPAR* QZ_fMRIProcessing::ObtainBAInfo(nifti_image* labels) {
    nRegionSlots = 85;
    return ReplaceTable(pBAMask, nBAMaskElements, labels, {85, 0});
}

BAMASKPAR* QZ_fMRIProcessing::ObtainBAInfoNew(nifti_image* labels) {
    nRegionSlots = 84;
    return ReplaceTable(pBAMask, nBAMaskElements, labels, {84, 1});
}

BAMASKPAR* QZ_fMRIProcessing::ObtainMaskInfo(nifti_image* labels, int n) {
    nRegionSlots = n;
    BAMASKPAR* table = ReplaceTable(pBAMask, nBAMaskElements, labels, {n, 1});
    if (table != nullptr) table[0].nRegions = n;
    return table;
}

BAMASKPAR* QZ_fMRIProcessing::ObtainAALInfo(nifti_image* labels, int n) {
    return ReplaceTable(pAALMask, nAALMaskElements, labels, {n + 1, 0});
}

BAMASKPAR* QZ_fMRIProcessing::ObtainLocalBAInfo(nifti_image* labels, int label) {
    if (pBAMask == nullptr || nBAMaskElements < 1) {
        ReleaseRegionTable(pBAMask, nBAMaskElements);
        pBAMask = new BAMASKPAR[1];
        nBAMaskElements = 1;  // the one-element table is released as one element
    }
    int32_t count = 0;
    BACOORdPAR* voxels = tavelon::CollectLabelVoxels(labels, label, count);
    delete[] pBAMask[0].pstVoxels;
    pBAMask[0].pstVoxels = voxels;
    pBAMask[0].nVoxels = count;
    return pBAMask;
}

int QZ_fMRIProcessing::obtainLocalBAMinPixels(nifti_image* labels, int n, int label) {
    nRegionSlots = n + 1;
    bool readable = false;
    const int64_t count = tavelon::CountLabelVoxels(labels, label, &readable);
    // An image that cannot be read says nothing about the region's size.
    if (readable && count < nMinPixels) nMinPixels = count;
    return nMinPixels;
}

int QZ_fMRIProcessing::ObtainVolofBA(nifti_image* labels, nifti_image* probabilities, int n, float** counts) {
    float* volumes = pBAVolume.Renew(n > 0 ? static_cast<size_t>(n) : 0);
    if (counts != nullptr) *counts = volumes;
    // A voxel is tissue above a third of the map's full scale, bytes 86..255 or probabilities
    // above 1/3; a map on neither scale is refused rather than counted as empty.
    const tavelon::LabelVolume map(probabilities);
    if (n >= 1 && map.valid()) {
        const tavelon::TissueMapScale scale =
            tavelon::JudgeTissueMapScale(map, probabilities->datatype, ScalingOf(*probabilities),
                                         ImageFileName(*probabilities));
        if (!scale.refusal.empty()) {
            ShowMessage(scale.refusal);
            return 0;
        }
        if (tavelon::CountLabelVoxelsAbove(labels, probabilities, n, scale.threshold, volumes)) return 1;
    }
    if (n < 1) {
        ShowMessage("No regions were asked for; no region volumes were counted.");
    } else {
        const tavelon::LabelVolume labelVolume(labels), probabilityVolume(probabilities);
        if (labelVolume.valid() && probabilityVolume.valid())
            ShowMessage("The label image and the tissue map lie on different grids; no region volumes were counted.");
        else
            ShowMessage("The label image or the tissue map is missing or cannot be read; no region volumes were "
                        "counted.");
    }
    return 0;
}
