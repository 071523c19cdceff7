#pragma once
// Voxel-pair Fisher-z scores of region pairs. Every voxel of one region is correlated with every
// voxel of the other (Pearson's r over the series) and r is turned into Fisher's z,
// z = 0.5 ln((1 + r) / (1 - r)) (R. A. Fisher, Biometrika 10, 1915).
//
// The correlations are computed as blocked matrix products of standardised series: each voxel's
// series is centred and scaled to unit length once, so the r of a voxel pair is the dot product of
// their columns (Eigen GEMM), corrected for the 0.00001 that the system's correlation adds to its
// denominator:
//     r = (T Sxy - Sx Sy) / (sqrt(T Sxx - Sx^2) sqrt(T Syy - Sy^2) + 0.00001)
//       = g * a / (a + 0.00001),  g = <u, v>,  a = T |x - mean x| |y - mean y|.
// A constant series has numerator 0 and r = 0; it is recognised from its values (every value equal
// to the first), since centring a constant of large magnitude can leave a rounding residue that would
// otherwise be scaled up to a unit vector. The blocks run on all cores; each block's moments are
// merged in a fixed order, so the result does not depend on the number of threads.

#include "velmoran_common/nifti_image.h"
#include "velmoran_common/records.h"

#include <Eigen/Core>

#include <cstdint>
#include <vector>

namespace tavelon {

// Which voxel pairs count, how z is capped, and in which precision r is held.
enum class VoxelPairRule {
    PositiveCap33,   // numerator > 0 only; r >= 1 gives 33
    NegativeCap33,   // numerator < 0 only; r <= -1 gives -33
    BothCap1,        // every pair; r >= 1 gives 1, r <= -1 gives -1
    BothCap33,       // every pair; r >= 1 gives 33, r <= -1 gives -33
    AbsAtLeast02Cap33,  // pairs with abs(r) >= 0.2; caps as BothCap33
};

struct VoxelPairOptions {
    VoxelPairRule rule = VoxelPairRule::PositiveCap33;
    bool singlePrecisionR = false;  // r rounded to a 32-bit float before z, as the float members hold it
};

// The standardised series of the voxels of one region that take part (every step-th voxel of its
// list): column c holds voxel c's centred series scaled to unit length (zeros for a constant one).
struct RegionVoxelSeries {
    Eigen::MatrixXd unit;         // T x voxels
    std::vector<double> spread;   // |x - mean x| per voxel
    int listedVoxels = 0;         // the region's whole voxel count N
    bool nonFinite = false;       // a value was not finite: no voxel takes part, as in an empty region
};

// Count, sum and sum of squared deviations of the z values of one region pair.
struct ZMoments {
    double count = 0.0;
    double sum = 0.0;
    double m2 = 0.0;  // about the mean sum / count
    void Merge(const ZMoments& other);
};

// Subsampling step of the sign-selecting sums: 1 below 400 voxels, 2 up to 800, 4 above.
int SubsamplingStep(int voxelCount);

// Reads a region's series over T volumes (int16 or float32 by the image's datatype, as values by its
// scaling; the caller has checked the image and the slot) taking list positions 0, step, 2 step, ...
// A region holding a value that is not finite is taken as empty (no columns) and flagged, as the
// region-mean members take it.
void ReadRegionVoxelSeries(const nifti_image* image, const BAMASKPAR& slot, int timePoints, int step,
                           RegionVoxelSeries& out);

// The z value of one voxel pair from its standardised dot product; false when the pair does not
// count under the rule.
bool PairZ(double dot, double spreadA, double spreadB, int timePoints, const VoxelPairOptions& options, double& z);

// Moments of the z values of every region pair (regionsA[k], regionsB[k]), all pairs in one
// parallel run. Regions are indexes into `series`.
void ScoreRegionPairs(const std::vector<RegionVoxelSeries>& series, const std::vector<int>& regionsA,
                      const std::vector<int>& regionsB, int timePoints, const VoxelPairOptions& options,
                      std::vector<ZMoments>& moments);

// The one-sample t value of the z values: mean = S / (N + 1e-7), e = sqrt(Q) when N < 2 else
// sqrt(Q / (N (N - 1))), t = mean / (e + 1e-6), Q the squared deviations about that mean.
double OneSampleT(const ZMoments& moments);

}  // namespace tavelon
