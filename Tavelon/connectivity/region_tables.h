#pragma once
// Region voxel tables: for each atlas region, the grid positions of the voxels carrying its label.
// A table is an array of BAMASKPAR slots; each slot owns an exact-size voxel list in storage order
// (x fastest, then y, then z). Every table travels with its own slot count, which is what
// releases it: the object's "current region count" may describe another table.

#include <cstdint>

#include "velmoran_common/nifti_image.h"
#include "velmoran_common/records.h"

namespace tavelon {

// How labels map to slots. slot(L) = L - firstSlotLabel for labels L >= 1 that fall inside the
// table; other labels (background 0, negatives, labels beyond the last slot) are skipped.
// A label-indexed table (firstSlotLabel 0) gives slot 0 no voxel list at all; every other slot
// gets a list, of length 0 when its label carries no voxel.
struct RegionTableLayout {
    int slotCount = 0;
    int firstSlotLabel = 1;
};

// A new table of `layout` built from the first volume of `labels`, read by its datatype as values
// (its scaling applied; a value is the label of its nearest whole number, as LabelVolume::LabelOf
// says); the caller owns it (release it with ReleaseRegionTable and layout.slotCount). *readable
// (when given) says whether the image could be read; an unreadable one (no data, unsupported
// datatype, data shorter than one volume) gives a table of empty slots. A slot count below 1 gives
// null. Runs on all cores with the same result as one thread.
BAMASKPAR* BuildRegionTable(const nifti_image* labels, const RegionTableLayout& layout,
                            bool* readable = nullptr);

// A new voxel list (new[], never null) of every voxel that carries `label`, in storage order;
// its length goes to count. An unreadable image gives an empty list and *readable false.
BACOORdPAR* CollectLabelVoxels(const nifti_image* labels, int64_t label, int32_t& count,
                               bool* readable = nullptr);

// Number of voxels of the first volume that carry `label`; 0 and *readable false for an
// unreadable image.
int64_t CountLabelVoxels(const nifti_image* labels, int64_t label, bool* readable = nullptr);

// counts[L - 1] = number of voxels with label L in 1..n (labels and probabilities both read as
// values, the stored value with its image's scaling) whose probability is above `threshold`
// (strictly), for two images on the same grid. counts must hold n floats and is zeroed first.
// Returns false, leaving zeros, when either image cannot be read or the grids differ.
bool CountLabelVoxelsAbove(const nifti_image* labels, const nifti_image* probabilities, int n,
                           double threshold, float* counts);

}  // namespace tavelon
