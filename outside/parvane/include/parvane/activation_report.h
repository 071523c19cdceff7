#pragma once
// The activation reports of a statistic image against a region atlas: clusters beyond a threshold,
// the values at one world point, the activation inside one Brodmann area (both halves) and voxel
// counts. The dialog that shows them composes its text from these records only.
//
// Clusters are 26-connected components of the voxels >= threshold (the negative reports: <=
// -threshold) that hold at least `clusterSize` voxels, ordered by voxel count, larger first, ties by
// the larger |peak|, then by the first voxel in storage order. The atlas is read at each statistic
// voxel's world position (nearest atlas voxel, any grid; 0 outside the atlas). Region 0 is
// background and is never listed.
//
// The plain reports name regions by Brodmann area number (the two halves of an area merge); the
// "New" reports by region index of the Brodmann region table (1..84, left odd, right even).
// Statistic values are the stored values with the image's scaling applied.

#include "velmoran_common/nifti_image.h"

#include <cstddef>
#include <vector>

// One cluster, or one Brodmann area's two halves. 464 bytes; the layout is fixed because the report
// text reads the fields by position.
struct CLUSTEINFOPAR {
    static constexpr int kMaxListedRegions = 49;

    float fPeakValue;      // largest |value| (right half's peak in the area reports)
    float fPeakX, fPeakY, fPeakZ;
    float fMinValue;       // smallest value
    float fMinX, fMinY, fMinZ;
    float fSum;            // sum of the values (right half in the area reports)
    int nVoxels;           // voxel count (right half in the area reports)
    int nPeakRegion;       // region at the peak voxel
    int nRegionVoxels[kMaxListedRegions];  // voxels of each listed region, largest first
    int nRegionCount;      // listed regions, at most kMaxListedRegions
    int nRegions[kMaxListedRegions];
    float fLeftPeakValue;  // area reports: the left half's peak, its position, sum and count
    float fLeftPeakX, fLeftPeakY, fLeftPeakZ;
    float fLeftSum;
    int nLeftVoxels;
};
static_assert(sizeof(CLUSTEINFOPAR) == 464);
static_assert(offsetof(CLUSTEINFOPAR, fMinValue) == 16);
static_assert(offsetof(CLUSTEINFOPAR, fSum) == 32);
static_assert(offsetof(CLUSTEINFOPAR, nVoxels) == 36);
static_assert(offsetof(CLUSTEINFOPAR, nPeakRegion) == 40);
static_assert(offsetof(CLUSTEINFOPAR, nRegionVoxels) == 44);
static_assert(offsetof(CLUSTEINFOPAR, nRegionCount) == 240);
static_assert(offsetof(CLUSTEINFOPAR, nRegions) == 244);
static_assert(offsetof(CLUSTEINFOPAR, fLeftPeakValue) == 440);
static_assert(offsetof(CLUSTEINFOPAR, fLeftSum) == 456);
static_assert(offsetof(CLUSTEINFOPAR, nLeftVoxels) == 460);

// What a cluster report looked at, beside its clusters.
struct ACTIVINFOPAR {
    float fThreshold;
    int nClusterSize;
    int nVoxelsBeyond;     // voxels beyond the threshold, in any component
    int nComponents;       // components of any size
    int nClusters;         // components of at least nClusterSize voxels
};

namespace parvane {

// The cluster reports. `clusters` gets N + 1 records: record 0 is zero and unused, records 1..N are
// the clusters. Return 1, or 0 (N = 0, one zero record) for a missing or voxel-less image or a
// datatype that does not hold one real number per voxel.
int ActivationShowingBuf(const nifti_image* stat, const nifti_image* atlas, float threshold, int clusterSize,
                         ACTIVINFOPAR& info, std::vector<CLUSTEINFOPAR>& clusters, int& clusterCount);
int NegActivationShowingBuf(const nifti_image* stat, const nifti_image* atlas, float threshold, int clusterSize,
                            ACTIVINFOPAR& info, std::vector<CLUSTEINFOPAR>& clusters, int& clusterCount);
int ActivationShowingBufNew(const nifti_image* stat, const nifti_image* atlas, float threshold, int clusterSize,
                            ACTIVINFOPAR& info, std::vector<CLUSTEINFOPAR>& clusters, int& clusterCount);
int NegActivationShowingBufNew(const nifti_image* stat, const nifti_image* atlas, float threshold,
                               int clusterSize, ACTIVINFOPAR& info, std::vector<CLUSTEINFOPAR>& clusters,
                               int& clusterCount);

// The values at world point (x, y, z) mm: `pixel` the nearest voxel's value, `voxel` the trilinear
// value (0 outside the grid); the size of the component beyond the threshold that holds the nearest
// voxel (any size; 0 when the voxel is not beyond the threshold) with its peak and the peak's
// position (0 when none); `region` the atlas region at the point. Every output is set; returns 1, or
// 0 (all outputs 0) for a missing image.
struct PointValues {
    float pixel = 0, voxel = 0;
    int clusterSize = 0;
    float peakX = 0, peakY = 0, peakZ = 0, peakValue = 0;
    int region = 0;
};
int ObtainValue(const nifti_image* stat, const nifti_image* atlas, float x, float y, float z, float threshold,
                PointValues& out);
int ObtainNegValue(const nifti_image* stat, const nifti_image* atlas, float x, float y, float z,
                   float threshold, PointValues& out);
int ObtainValueNew(const nifti_image* stat, const nifti_image* atlas, float x, float y, float z,
                   float threshold, PointValues& out);
int ObtainNegValueNew(const nifti_image* stat, const nifti_image* atlas, float x, float y, float z,
                      float threshold, PointValues& out);

// One area's halves: the voxels beyond the threshold whose region is the area's right half (even
// index) go to the record's first fields, the left half's (odd index) to the 440.. fields. The plain
// calls take a Brodmann area number, the "New" ones a region index (either half names the area).
// An unknown area gives a zero record. Returns 1, or 0 (zero record) for a missing image.
int ObtainBACluster(const nifti_image* stat, const nifti_image* atlas, float threshold, int area,
                    CLUSTEINFOPAR& out);
int ObtainNegBACluster(const nifti_image* stat, const nifti_image* atlas, float threshold, int area,
                       CLUSTEINFOPAR& out);
int ObtainBAClusterNew(const nifti_image* stat, const nifti_image* atlas, float threshold, int region,
                       CLUSTEINFOPAR& out);
int ObtainNegBAClusterNew(const nifti_image* stat, const nifti_image* atlas, float threshold, int region,
                          CLUSTEINFOPAR& out);

// Voxels of the first volume below 0 (negative) and above 0 (positive). Returns 1, or 0 (both 0).
int OutputNumberVoxel(const nifti_image* image, int& negative, int& positive);

// "False voxels": voxels beyond the threshold that lie in no cluster of at least `clusterSize`
// voxels, counted for the positive and the negative side. Returns 1, or 0 (both 0).
int OutputVoxNumActivated(const nifti_image* image, float threshold, int clusterSize, int& positive,
                          int& negative);

}  // namespace parvane
