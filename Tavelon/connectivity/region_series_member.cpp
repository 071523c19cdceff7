/*
 * Runs one region-pair computation from start to finish: the object's connection matrix is
 * renewed, the regions are read into row and column mean series, the member's fill callback writes
 * records from them and its close callback finishes the matrix. A refused input is reported
 * through ShowMessage, and the matrix pointer is still handed back.
 */
#include "connectivity/region_series_member.h"

#include "QZ_fMRIProcessing.h"

#include <climits>
#include <functional>
#include <string>
#include <utility>

namespace tavelon {

// Matches by address, with a table's end counted as inside: a pointer one past the last slot gives
// 0, so every positive n is refused. For a table of 10 elements and firstSlot at table + 1 the
// result is 9.
int KnownSlotsFrom(const QZ_fMRIProcessing& q, const BAMASKPAR* firstSlot) {
    for (const auto& [table, elements] : {std::pair{q.pBAMask, q.nBAMaskElements}, std::pair{q.pAALMask, q.nAALMaskElements}})
        // std::less orders pointers into different arrays too.
        if (table != nullptr && !std::less<const BAMASKPAR*>()(firstSlot, table) &&
            !std::less<const BAMASKPAR*>()(table + elements, firstSlot))
            return static_cast<int>(table + elements - firstSlot);
    return INT_MAX;
}

int RunRegionPairMember(QZ_fMRIProcessing& q, nifti_image* image, const BAMASKPAR* firstSlot, int n,
                        const RegionPairMember& member, PBCONNPR** result) {
    // Renewed before any check, so a refused run also replaces the previous matrix and cannot hand
    // back older results.
    PBCONNPR* matrix = RenewConnectionMatrix(q.pPbConn, n);
    const bool sizeValid = n > 0 && n <= kMaxRegionCount;
    RegionSeriesStatus status = RegionSeriesStatus::BadRegionTable;
    if (sizeValid) {
        // A table of the object's own that ends before region n is refused rather than read past its end.
        const bool tableHoldsRegions = n <= KnownSlotsFrom(q, firstSlot);
        RegionPairSeries series;
        const VoxelToWorld toWorld = member.centroids ? ImageVoxelToWorld(q.pNiftiIO, image) : VoxelToWorld{};
        if (tableHoldsRegions) status = PrepareRegionPairSeries(image, firstSlot, n, q.nTimePoints, toWorld, series);
        if (status == RegionSeriesStatus::Ok) member.fill(series, matrix);
        // Closing also runs after a refused read, since the matrix has n x n records by then. It
        // must stay inside the size check: with n out of range there is only one record.
        member.close(matrix, n);
        if (status == RegionSeriesStatus::Ok && series.nonFiniteRegions > 0)
            q.ShowMessage(NonFiniteRegionsNotice(series.nonFiniteRegions));
    }
    if (status != RegionSeriesStatus::Ok)
        q.ShowMessage(sizeValid ? RegionSeriesRefusal(status, q.nTimePoints)
                                : "The region count " + std::to_string(n) + " lies outside 1 to " +
                                      std::to_string(kMaxRegionCount) + "; no connectivity was computed.");
    if (result) *result = matrix;
    return status == RegionSeriesStatus::Ok ? 1 : 0;
}

}  // namespace tavelon
