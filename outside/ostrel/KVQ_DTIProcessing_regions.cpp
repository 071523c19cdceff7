// The Brodmann-area members of KVQ_DTIProcessing: the voxel index file of the 84 regions and the
// region-to-region fibre counts of the last tracking.
#include "ostrel/KVQ_DTIProcessing.h"

#include "dti/fact_tracking.h"

#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/atomic_file.h"
#include "velmoran_common/nifti_image.h"
#include "velmoran_common/voxel_values.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

namespace {

// The Brodmann label image has regions 1..84; other values are not a region.
constexpr int kBrodmannRegions = 84;

// The region (1..84) of every voxel, 0 for none; false for an image without plain numbers. A label
// is a value: a scaled image's stored x scl_slope + scl_inter, as float as the one conversion of
// stored voxels gives it.
bool RegionOfVoxels(const nifti_image& image, int64_t voxels, std::vector<uint8_t>& regions) {
    regions.assign(static_cast<size_t>(voxels), 0);
    const VoxelScaling scaling = ScalingOf(image);
    const bool scaled = !IsUnscaled(scaling);
    const auto keep = [&](int64_t v, double stored) {
        // The cast to float lets scaled labels come out whole: stored 50 with a float slope of 0.1
        // is about 5.00000007 as a double, which would fail the test below, but exactly 5 as a
        // float.
        const double label =
            scaled ? static_cast<float>(stored * scaling.slope + scaling.intercept) : stored;
        const double rounded = std::round(label);
        // Only exact whole numbers count: 12.5, 85 and NaN all leave the voxel at 0 rather than
        // being rounded into a neighbouring region.
        if (rounded == label && rounded >= 1 && rounded <= kBrodmannRegions)
            regions[static_cast<size_t>(v)] = static_cast<uint8_t>(rounded);
    };
    for (int64_t v = 0; v < voxels; ++v) {
        switch (image.datatype) {
            case DT_UINT8_CODE: keep(v, static_cast<const uint8_t*>(image.data)[v]); break;
            case DT_INT16_CODE: keep(v, static_cast<const int16_t*>(image.data)[v]); break;
            case DT_INT32_CODE: keep(v, static_cast<const int32_t*>(image.data)[v]); break;
            case DT_FLOAT32_CODE: keep(v, static_cast<const float*>(image.data)[v]); break;
            case DT_FLOAT64_CODE: keep(v, static_cast<const double*>(image.data)[v]); break;
            // An unsupported type ends the loop at the first voxel, so the regions are meaningful
            // only when true is returned.
            default: return false;
        }
    }
    return true;
}

// Counts one volume only; later volumes of a series are ignored, and an extent of 0 counts as 1.
int64_t RegionImageVoxels(const nifti_image& image) {
    return static_cast<int64_t>(std::max(image.nx, 1)) * std::max(image.ny, 1) * std::max(image.nz, 1);
}

}  // namespace

// Writes 32-bit integers in the machine's byte order: for each region from 1 to 84, its voxel
// count and then that many zero-based voxel indices. There is no header, so a reader has to walk
// the counts to find a region.
int KVQ_DTIProcessing::ObtainPixelNumBAIndex(const std::string& labelPath, const std::string& outputPath) {
    try {
        KVQ_NIFTI_IO io;
        nifti_image* labels = io.nifti_image_read(labelPath, 1);
        if (!labels) {
            Refuse("No region index file was written: \"" + labelPath + "\" could not be read: " +
                   io.LastReadFailure() + ".");
            return 0;
        }
        const int64_t voxels = RegionImageVoxels(*labels);
        std::vector<uint8_t> regions;
        // The voxel limit is needed because the indices are stored as 32-bit integers.
        if (!RegionOfVoxels(*labels, voxels, regions) || voxels > INT32_MAX) {
            Refuse("No region index file was written: \"" + labelPath + "\" does not hold region labels.");
            return 0;
        }
        std::vector<std::vector<int32_t>> members(kBrodmannRegions);
        // Voxels are visited in rising order, so each region's indices are sorted; region r is
        // kept at position r - 1.
        for (int64_t v = 0; v < voxels; ++v)
            if (regions[static_cast<size_t>(v)] != 0)
                members[regions[static_cast<size_t>(v)] - 1].push_back(static_cast<int32_t>(v));
        std::vector<int32_t> file;
        // An upper bound: one count per region, and each voxel in at most one region.
        file.reserve(static_cast<size_t>(kBrodmannRegions) + static_cast<size_t>(voxels));
        // A region without voxels still writes its 0, which keeps the regions in step: region 1
        // with voxels 5 and 9 and an empty region 2 give 2, 5, 9, 0.
        for (const std::vector<int32_t>& region : members) {
            file.push_back(static_cast<int32_t>(region.size()));
            file.insert(file.end(), region.begin(), region.end());
        }
        std::string cause;
        if (!WriteBytesAtomically(outputPath, file.data(), file.size() * sizeof(int32_t), &cause)) {
            Refuse("The region index file \"" + outputPath + "\" could not be written: " + cause + ".");
            return 0;
        }
        return 1;
    } catch (...) {
        Refuse(FailureMessageText(std::current_exception(), "write the region index file"));
        return 0;
    }
}

// Returns an 84 x 84 table, region r at row and column r - 1, symmetric and with a zero diagonal.
// It belongs to this object and is refilled by the next call. The tracks come from the last
// tracking; the track image is used only to check the grid.
const int* KVQ_DTIProcessing::ObtainBAFibrConnInfo(const std::string& labelPath, const nifti_image* trackImage) {
    try {
        if (trackImage == nullptr || factTracks_.empty()) {
            Refuse("No fibre connectivity was counted: there is no tracking to count.");
            return nullptr;
        }
        if (trackImage->nx != factNx_ || std::max(trackImage->ny, 1) != factNy_ ||
            std::max(trackImage->nz, 1) != factNz_) {
            Refuse("No fibre connectivity was counted: the tracking image is not on the grid of the last tracking.");
            return nullptr;
        }
        KVQ_NIFTI_IO io;
        nifti_image* labels = io.nifti_image_read(labelPath, 1);
        if (!labels) {
            Refuse("No fibre connectivity was counted: \"" + labelPath + "\" could not be read: " +
                   io.LastReadFailure() + ".");
            return nullptr;
        }
        // The track points index the labels directly below, without a bounds check, so the two
        // grids must agree in each extent and not just in voxel count.
        if (labels->nx != factNx_ || std::max(labels->ny, 1) != factNy_ || std::max(labels->nz, 1) != factNz_) {
            Refuse("No fibre connectivity was counted: the labels of \"" + labelPath + "\" are on a grid of " +
                   std::to_string(labels->nx) + " x " + std::to_string(labels->ny) + " x " +
                   std::to_string(labels->nz) + ", the tracks on one of " + std::to_string(factNx_) + " x " +
                   std::to_string(factNy_) + " x " + std::to_string(factNz_) + ".");
            return nullptr;
        }
        std::vector<uint8_t> regions;
        if (!RegionOfVoxels(*labels, RegionImageVoxels(*labels), regions)) {
            Refuse("No fibre connectivity was counted: \"" + labelPath + "\" does not hold region labels.");
            return nullptr;
        }
        // Each track joins the regions of its first and its last labelled voxel.
        regionConnections_.assign(static_cast<size_t>(kBrodmannRegions) * kBrodmannRegions, 0);
        const int64_t slice = static_cast<int64_t>(factNx_) * factNy_;
        const auto regionAt = [&](const BACOORdPAR& p) {
            return regions[static_cast<size_t>(p.x + static_cast<int64_t>(factNx_) * p.y + slice * p.z)];
        };
        for (const TRACKPAR& track : factTracks_) {
            if (track.nPointCount <= ostrel::kFactLongestNoiseTrack) continue;  // noise joins no regions
            int first = 0, last = 0;
            // The two scans stop at the first label met from either end, so labels in between are
            // ignored: a track through 0, 4, 7, 0, 12, 0 joins 4 and 12.
            for (int i = 0; i < track.nPointCount && first == 0; ++i) first = regionAt(track.pstPoints[i]);
            for (int i = track.nPointCount - 1; i >= 0 && last == 0; --i) last = regionAt(track.pstPoints[i]);
            // Drops tracks that meet no region and those whose two ends give the same one,
            // including a track with a single labelled voxel.
            if (first == 0 || last == 0 || first == last) continue;
            // Each track is counted in both directions to keep the table symmetric: regions 4 and
            // 12 raise entries 3 * 84 + 11 = 263 and 11 * 84 + 3 = 927. A sum over the whole table
            // is therefore twice the number of joining tracks.
            ++regionConnections_[static_cast<size_t>((first - 1) * kBrodmannRegions + last - 1)];
            ++regionConnections_[static_cast<size_t>((last - 1) * kBrodmannRegions + first - 1)];
        }
        return regionConnections_.data();
    } catch (...) {
        Refuse(FailureMessageText(std::current_exception(), "count the fibre connectivity"));
        return nullptr;
    }
}
