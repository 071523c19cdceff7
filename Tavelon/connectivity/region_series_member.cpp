#include "connectivity/region_series_member.h"

#include "QZ_fMRIProcessing.h"

namespace tavelon {

int RunRegionPairMember(QZ_fMRIProcessing& q, nifti_image* image, const BAMASKPAR* firstSlot, int n,
                        const RegionPairMember& member, PBCONNPR** result) {
    PBCONNPR* matrix = RenewConnectionMatrix(q.pPbConn, n);
    const bool sizeValid = n > 0 && n <= kMaxRegionCount;
    RegionSeriesStatus status = RegionSeriesStatus::BadRegionTable;
    if (sizeValid) {
        RegionPairSeries series;
        const VoxelToWorld toWorld = member.centroids ? ImageVoxelToWorld(q.pNiftiIO, image) : VoxelToWorld{};
        status = PrepareRegionPairSeries(image, firstSlot, n, q.nTimePoints, toWorld, series);
        if (status == RegionSeriesStatus::Ok) member.fill(series, matrix);
        member.close(matrix, n);
    }
    if (result) *result = matrix;
    return status == RegionSeriesStatus::Ok ? 1 : 0;
}

}  // namespace tavelon
