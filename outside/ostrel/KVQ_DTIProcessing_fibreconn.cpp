// The fibre connectivity members of KVQ_DTIProcessing: region-to-region counts and centroid
// distances of a label image, voxel-to-voxel counts and distances inside one area (fibre_counts.h).
#include "ostrel/KVQ_DTIProcessing.h"

#include "dti/fibre_counts.h"

#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/nifti_image.h"
#include "velmoran_common/parallel_for.h"
#include "velmoran_common/voxel_values.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <string>

namespace {

// Only the three spatial sizes count, so further volumes are left out. The cast comes first so
// that the product is formed in 64 bits.
int64_t VoxelsOf(const nifti_image& image) {
    return static_cast<int64_t>(std::max(image.nx, 1)) * std::max(image.ny, 1) * std::max(image.nz, 1);
}

// The size of one voxel along an axis in mm; a size that is no positive number is taken as 1.
double VoxelSize(float size) {
    // The sign is dropped, so -2 gives 2 mm. A size of 0 would otherwise flatten all distances
    // along that axis, and a NaN would spread into every distance.
    const double s = std::fabs(static_cast<double>(size));
    return std::isfinite(s) && s > 0.0 ? s : 1.0;
}

// Calls fn(voxel, value) for every voxel of the first volume; false for a data type without plain
// numbers or an image whose data does not hold the volume. A label is a value: a scaled image's
// stored x scl_slope + scl_inter, as float as the one conversion of stored voxels gives it.
template <class Fn>
bool VisitLabels(const nifti_image& image, Fn&& fn) {
    // The calls run one after another in increasing voxel order, so the callers can add to shared
    // sums or append to a list without locking. When the result is false, fn has not been called
    // at all.
    const int64_t voxels = VoxelsOf(image);
    if (image.data == nullptr || image.nvox < voxels) return false;
    const VoxelScaling scaling = ScalingOf(image);
    const bool scaled = !IsUnscaled(scaling);
    const auto visit = [&](const auto* values) {
        // The rounding to float lets scaled labels come out whole: a stored 30 with a slope of 0.1
        // held as a float is about 3.00000004 in double, which RegionOfLabel would reject, but
        // exactly 3 as a float.
        if (scaled)
            for (int64_t v = 0; v < voxels; ++v)
                fn(v, static_cast<double>(static_cast<float>(values[v] * scaling.slope + scaling.intercept)));
        else
            for (int64_t v = 0; v < voxels; ++v) fn(v, static_cast<double>(values[v]));
    };
    switch (image.datatype) {
        case DT_UINT8_CODE:
            visit(static_cast<const uint8_t*>(image.data));
            return true;
        case DT_INT16_CODE:
            visit(static_cast<const int16_t*>(image.data));
            return true;
        case DT_INT32_CODE:
            visit(static_cast<const int32_t*>(image.data));
            return true;
        case DT_FLOAT32_CODE:
            visit(static_cast<const float*>(image.data));
            return true;
        case DT_FLOAT64_CODE:
            visit(static_cast<const double*>(image.data));
            return true;
        case 256:
            visit(static_cast<const int8_t*>(image.data));
            return true;  // NIfTI int8
        case 512:
            visit(static_cast<const uint16_t*>(image.data));
            return true;  // uint16
        case 768:
            visit(static_cast<const uint32_t*>(image.data));
            return true;  // uint32
        default:
            return false;
    }
}

// The region 1..regions of a label value, 0 for none (no whole number in that range).
int32_t RegionOfLabel(double label, int regions) {
    // With 90 regions, 90 gives 90, while 90.5, 91 and 0 give 0. A NaN fails the first comparison
    // and gives 0 too. The range is tested before the cast, so the cast cannot overflow.
    return label >= 1.0 && label <= regions && std::floor(label) == label ? static_cast<int32_t>(label) : 0;
}

}  // namespace

// Only the address is compared and nothing is read through it. The counts use this object's own
// factTracks_, grid and seeds, so tracks from elsewhere, or from before a newer tracking, would
// not belong to them.
bool KVQ_DTIProcessing::TracksAreTheLast(const TRACKPAR* tracks, const std::string& failure) const {
    if (tracks == nullptr || factTracks_.empty() || tracks != factTracks_.data()) {
        Refuse(failure + ": the tracks are not those of the last fibre tracking.");
        return false;
    }
    return true;
}

int KVQ_DTIProcessing::FACTFibreConnInitialize(int regions) {
    if (regions < 1) {
        Refuse("No fibre connectivity series was begun: " + std::to_string(regions) + " regions were asked for.");
        return 0;
    }
    try {
        // Both factors are widened first: 50000 regions make 2.5e9 cells, more than an int holds.
        const size_t cells = static_cast<size_t>(regions) * static_cast<size_t>(regions);
        // This only reserves room and leaves the sizes alone, so that later calls with up to this
        // many regions need not allocate again. ObtainFACTFibreConnInfo also works without it.
        factConnCounts_.reserve(cells);
        factConnDistances_.reserve(cells);
        return 1;
    } catch (...) {
        Refuse(FailureMessageText(std::current_exception(), "begin the fibre connectivity series"));
        return 0;
    }
}

void KVQ_DTIProcessing::FACTFibreConnUninitialize() {
    // Swapping with an empty temporary gives the memory back, which clear() would not do. Matrices
    // returned by ObtainFACTFibreConnInfo are invalid afterwards.
    std::vector<int32_t>().swap(factConnCounts_);
    std::vector<float>().swap(factConnDistances_);
}

// Both matrices are regions x regions, stored row by row, and label r has row and column r - 1.
// They belong to this object and the next call overwrites them, so a caller that runs through
// several label images must copy what it wants to keep.
const int* KVQ_DTIProcessing::ObtainFACTFibreConnInfo(const std::string& labelPath, int regions, const TRACKPAR* tracks,
                                                      float** distances) {
    if (distances != nullptr) *distances = nullptr;
    const std::string failure = "No fibre connectivity was counted";
    try {
        if (regions < 1 || regions > 65535) {
            Refuse(failure + ": " + std::to_string(regions) + " regions cannot be counted.");
            return nullptr;
        }
        if (!TracksAreTheLast(tracks, failure)) return nullptr;
        KVQ_NIFTI_IO io;
        nifti_image* labels = io.nifti_image_read(labelPath, 1);
        if (!labels) {
            Refuse(failure + ": \"" + labelPath + "\" could not be read: " + io.LastReadFailure() + ".");
            return nullptr;
        }
        // The tracks and regionOfVoxel are matched by voxel index, which means the same place only
        // when all three sizes agree. Equal voxel counts would not be enough: 10 x 20 and 20 x 10
        // number their voxels differently.
        if (labels->nx != factNx_ || std::max(labels->ny, 1) != factNy_ || std::max(labels->nz, 1) != factNz_) {
            Refuse(failure + ": the labels of \"" + labelPath + "\" are on a grid of " + std::to_string(labels->nx) +
                   " x " + std::to_string(labels->ny) + " x " + std::to_string(labels->nz) + ", the tracks on one of " +
                   std::to_string(factNx_) + " x " + std::to_string(factNy_) + " x " + std::to_string(factNz_) + ".");
            return nullptr;
        }
        // Each region's voxels and the sums of their positions, for the centroids.
        std::vector<int32_t> regionOfVoxel(static_cast<size_t>(VoxelsOf(*labels)), 0);
        std::vector<double> sums(static_cast<size_t>(regions) * 4, 0.0);  // x, y, z, count
        const int64_t nx = factNx_, slice = static_cast<int64_t>(factNx_) * factNy_;
        const bool numbers = VisitLabels(*labels, [&](int64_t v, double label) {
            const int32_t region = RegionOfLabel(label, regions);
            regionOfVoxel[static_cast<size_t>(v)] = region;
            // This leaves only the lambda; the visit goes on with the next voxel. The voxel is
            // already marked as region 0 and adds to no centroid.
            if (region == 0) return;
            double* sum = &sums[static_cast<size_t>(region - 1) * 4];
            // These lines undo v = x + nx * (y + ny * z). On a 4 x 3 grid, v = 17 gives x = 17 % 4
            // = 1, y = (17 % 12) / 4 = 1 and z = 17 / 12 = 1.
            sum[0] += static_cast<double>(v % nx);
            sum[1] += static_cast<double>((v % slice) / nx);
            sum[2] += static_cast<double>(v / slice);
            sum[3] += 1.0;
        });
        if (!numbers) {
            Refuse(failure + ": \"" + labelPath + "\" does not hold region labels.");
            return nullptr;
        }
        const size_t cells = static_cast<size_t>(regions) * static_cast<size_t>(regions);
        // assign sets every cell to 0 even when the buffer is reused from an earlier call, so no
        // old counts stay behind.
        factConnCounts_.assign(cells, 0);
        ostrel::CountTracksBetweenRegions(factTracks_.data(), static_cast<int64_t>(factTracks_.size()), factNx_,
                                          factNy_, regionOfVoxel, regions, factConnCounts_.data());

        const double size[3] = {VoxelSize(labels->dx), VoxelSize(labels->dy), VoxelSize(labels->dz)};
        factConnDistances_.assign(cells, 0.0f);
        for (int a = 0; a < regions; ++a) {
            const double* ca = &sums[static_cast<size_t>(a) * 4];
            // A region without voxels has no centroid, and dividing by its count would give NaN.
            // Its row and column keep the 0 from assign, so a distance of 0 can mean an absent
            // region as well as the diagonal.
            if (ca[3] == 0.0) continue;
            for (int b = 0; b < regions; ++b) {
                const double* cb = &sums[static_cast<size_t>(b) * 4];
                if (cb[3] == 0.0 || a == b) continue;
                double squared = 0.0;
                for (int axis = 0; axis < 3; ++axis) {
                    // The centroids are means in voxel units and become mm only here. A region
                    // with voxels at x = 2 and 4 has its centre at 3; against one at x = 7 with 2
                    // mm voxels, d is (3 - 7) * 2 = -8, a distance of 8 mm.
                    const double d = (ca[axis] / ca[3] - cb[axis] / cb[3]) * size[axis];
                    squared += d * d;
                }
                // With 90 regions, the distance from label 2 to label 1 is in cell 1 * 90 + 0 =
                // 90. Each pair is computed from both sides, so the matrix is full and symmetric.
                factConnDistances_[static_cast<size_t>(a) * regions + b] = static_cast<float>(std::sqrt(squared));
            }
        }
        if (distances != nullptr) *distances = factConnDistances_.data();
        return factConnCounts_.data();
    } catch (...) {
        Refuse(FailureMessageText(std::current_exception(), "count the fibre connectivity"));
        return nullptr;
    }
}

// The matrix returned belongs to this object and is reused by the next call for another area. The
// area must lie on the grid of the last tracking, and a null result means that a check or the
// counting failed.
const int* KVQ_DTIProcessing::ObtainLocalBAFACTFibreConnInfo(const BAMASKPAR* area, int voxels, int areaNumber,
                                                             const TRACKPAR* tracks) {
    const std::string failure = "No fibre connectivity of area " + std::to_string(areaNumber) + " was counted";
    try {
        if (!TracksAreTheLast(tracks, failure)) return nullptr;
        // The caller's count must match the area's own, since it sets both how far the list is
        // read and how large the matrix is. An area of 0 voxels may have a null list.
        if (area == nullptr || voxels < 0 || voxels != area->nVoxels || (voxels > 0 && area->pstVoxels == nullptr)) {
            Refuse(failure + ": the area's voxel list does not hold " + std::to_string(voxels) + " voxels.");
            return nullptr;
        }
        // nReserved holds the sizes of the grid on which the area's voxel coordinates were made.
        if (area->nReserved[0] != factNx_ || area->nReserved[1] != factNy_ || area->nReserved[2] != factNz_) {
            Refuse(failure + ": the area lies on a grid of " + std::to_string(area->nReserved[0]) + " x " +
                   std::to_string(area->nReserved[1]) + " x " + std::to_string(area->nReserved[2]) +
                   ", the tracks on one of " + std::to_string(factNx_) + " x " + std::to_string(factNy_) + " x " +
                   std::to_string(factNz_) + ".");
            return nullptr;
        }
        std::vector<int64_t> voxelIndexes(static_cast<size_t>(voxels));
        for (int a = 0; a < voxels; ++a) {
            const BACOORdPAR& p = area->pstVoxels[a];
            // Each axis is checked by itself, because a bad coordinate can still give a valid
            // index: on a grid 10 wide, (10, 0, 0) would become index 10, which is voxel (0, 1,
            // 0).
            if (p.x < 0 || p.y < 0 || p.z < 0 || p.x >= factNx_ || p.y >= factNy_ || p.z >= factNz_) {
                Refuse(failure + ": voxel (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " +
                       std::to_string(p.z) + ") of the area lies off the tracking's grid.");
                return nullptr;
            }
            voxelIndexes[static_cast<size_t>(a)] =
                p.x + static_cast<int64_t>(factNx_) * (p.y + static_cast<int64_t>(factNy_) * p.z);
        }
        // The index covers the whole tracking, not one area, so it is built at the first request
        // and reused for the following areas. ForgetTracking resets it; any other code that
        // changes factTracks_ or factSeeds_ must do the same.
        if (!factIndex_) {
            factIndex_ = std::make_shared<const ostrel::VoxelTrackIndex>(
                ostrel::IndexTracksByVoxel(factTracks_.data(), static_cast<int64_t>(factTracks_.size()), factNx_,
                                           factNy_, factNz_, factSeeds_.empty() ? nullptr : factSeeds_.data()));
        }
        // At least one element, so an area without voxels still gets a matrix (of no elements), not null.
        localConnCounts_.resize(std::max<size_t>(static_cast<size_t>(voxels) * static_cast<size_t>(voxels), 1));
        // voxelIndexes keeps the order of the area's list. The call works on localConnCounts_ and
        // pairScratch_, members shared by all calls, so two areas cannot be counted at the same
        // time on one object.
        ostrel::CountTracksThroughVoxelPairs(*factIndex_, voxelIndexes, localConnCounts_.data(), pairScratch_);
        return localConnCounts_.data();
    } catch (...) {
        Refuse(FailureMessageText(std::current_exception(), "count the fibre connectivity of an area"));
        return nullptr;
    }
}

// No tracking is needed here; the label image alone gives the voxels. An area that no voxel
// carries is a success: the result is 1 with `voxels` 0 and a non-null matrix pointer. The matrix
// belongs to this object until the next call.
int KVQ_DTIProcessing::ObtainDTILocalEurlaAdjMatrix(const nifti_image* labels, int areaNumber, float** distances,
                                                    int& voxels) {
    if (distances != nullptr) *distances = nullptr;
    voxels = 0;
    const std::string failure = "No distances of area " + std::to_string(areaNumber) + " were computed";
    try {
        if (labels == nullptr) {
            Refuse(failure + ": there is no label image.");
            return 0;
        }
        const int64_t nx = std::max(labels->nx, 1), slice = nx * std::max(labels->ny, 1);
        std::vector<double> positions;  // x, y, z in mm of each voxel of the area
        const double size[3] = {VoxelSize(labels->dx), VoxelSize(labels->dy), VoxelSize(labels->dz)};
        const bool numbers = VisitLabels(*labels, [&](int64_t v, double label) {
            // The label must equal the number exactly, so 3.5 belongs to no area, and an
            // areaNumber of 0 collects the background.
            if (label != static_cast<double>(areaNumber)) return;
            // Voxels are appended in increasing voxel index, and this order is also that of the
            // matrix rows and columns.
            positions.push_back(static_cast<double>(v % nx) * size[0]);
            positions.push_back(static_cast<double>((v % slice) / nx) * size[1]);
            positions.push_back(static_cast<double>(v / slice) * size[2]);
        });
        if (!numbers) {
            Refuse(failure + ": the label image does not hold whole-volume numbers.");
            return 0;
        }
        const int64_t m = static_cast<int64_t>(positions.size() / 3);
        // The count goes out through an int, so a larger one could not be reported.
        if (m > INT32_MAX) {
            Refuse(failure + ": the area has too many voxels.");
            return 0;
        }
        // At least one element is kept so that data() is not null for an area without voxels. The
        // size is set before the parallel loop because the threads write through pointers into
        // this buffer.
        localDistances_.resize(std::max<size_t>(static_cast<size_t>(m) * static_cast<size_t>(m), 1));
        // Each thread writes only the rows of its own range and merely reads the positions, so no
        // locking is needed. Computing both halves of the symmetric matrix keeps the rows
        // independent.
        ParallelFor(m, [&](int64_t begin, int64_t end) {
            for (int64_t a = begin; a < end; ++a) {
                const double* pa = &positions[static_cast<size_t>(a) * 3];
                float* row = localDistances_.data() + a * m;
                for (int64_t b = 0; b < m; ++b) {
                    const double* pb = &positions[static_cast<size_t>(b) * 3];
                    const double dx = pa[0] - pb[0], dy = pa[1] - pb[1], dz = pa[2] - pb[2];
                    // Voxels (1, 0, 0) and (4, 4, 0) with 2 mm sizes differ by 6 and 8 mm, which
                    // gives 10. For b equal to a the result is 0.
                    row[b] = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
                }
            }
        });
        // The outputs are set only once the matrix is complete, so after any failure the caller
        // sees 0 voxels and a null pointer.
        voxels = static_cast<int>(m);
        if (distances != nullptr) *distances = localDistances_.data();
        return 1;
    } catch (...) {
        Refuse(FailureMessageText(std::current_exception(), "compute the distances of an area"));
        return 0;
    }
}
