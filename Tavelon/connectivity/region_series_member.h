#pragma once
// The run of one region-pair connectivity member on the implementation object: renew `pPbConn` as
// n x n default records, read the region series once, fill the member's records, run its closing
// pass and hand the matrix back.

#include "connectivity/region_series_pairs.h"

#include <functional>

class QZ_fMRIProcessing;

namespace tavelon {

struct RegionPairMember {
    bool centroids = true;  // whether the member reads world coordinates (distances)
    std::function<void(const RegionPairSeries& series, PBCONNPR* matrix)> fill;
    std::function<void(PBCONNPR* matrix, int n)> close;
};

// Regions 1 .. n are firstSlot[0 .. n - 1]; nTimePoints volumes are read. Returns 1 when the
// matrix was computed and 0 when the input was refused (unsupported datatype, fewer volumes than
// nTimePoints, a bad table or region count): the matrix then holds only the closing pass's
// defaults, and n outside 1 .. kMaxRegionCount leaves a single default record.
int RunRegionPairMember(QZ_fMRIProcessing& q, nifti_image* image, const BAMASKPAR* firstSlot, int n,
                        const RegionPairMember& member, PBCONNPR** result);

// How many slots from `firstSlot` on the table is known to hold: the rest of one of the object's own
// tables (pBAMask, pAALMask, which carry their element counts), or INT_MAX for a table from
// elsewhere, which is taken at its caller's word.
int KnownSlotsFrom(const QZ_fMRIProcessing& q, const BAMASKPAR* firstSlot);

// The first region slot of a label-indexed table (slot k holds region k): table + 1, or null.
inline const BAMASKPAR* LabelIndexedRegions(const BAMASKPAR* table) { return table ? table + 1 : nullptr; }

}  // namespace tavelon
