// Stacking 3D volumes, one call per time point, into the object's 4D series. A 4D file holds one
// scaling: volumes stored with scalings of their own are brought under one when the last is stacked,
// so the series reads as the volumes' values (each within the coarsest input step).
#include "QZ_fMRIProcessing.h"

#include "parvane/KVQ_NIFTI_IO.h"
#include "preprocessing/image_names.h"
#include "velmoran_common/counted_noun.h"
#include "velmoran_common/file_names.h"
#include "velmoran_common/parallel_for.h"
#include "velmoran_common/voxel_values.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <cstring>
#include <string>

namespace {

bool SameScaling(VoxelScaling a, VoxelScaling b) { return a.slope == b.slope && a.intercept == b.intercept; }

// Float volumes of several scalings: each volume's values written in its place, the series unscaled.
void HoldFloatValues(float* data, int64_t volumeVoxels, const std::vector<VoxelScaling>& scalings) {
    for (size_t t = 0; t < scalings.size(); ++t) {
        if (IsUnscaled(scalings[t])) continue;
        float* volume = data + static_cast<int64_t>(t) * volumeVoxels;
        const VoxelScaling s = scalings[t];
        ParallelFor(volumeVoxels, [&](int64_t b, int64_t e) {
            for (int64_t v = b; v < e; ++v) volume[v] = static_cast<float>(volume[v] * s.slope + s.intercept);
        }, 1 << 15);
    }
}

// int16 volumes of several scalings: the coarsest one where it holds every volume's values, else one
// chosen for them (Int16OutputScaling); each volume of another scaling is stored again under it.
VoxelScaling HoldInt16Values(int16_t* data, int64_t volumeVoxels, const std::vector<VoxelScaling>& scalings) {
    VoxelScaling coarsest = scalings.front();
    for (const VoxelScaling& s : scalings)
        if (std::fabs(s.slope) > std::fabs(coarsest.slope)) coarsest = s;
    ValueRange range;
    std::mutex rangeLock;
    for (size_t t = 0; t < scalings.size(); ++t) {
        const int16_t* volume = data + static_cast<int64_t>(t) * volumeVoxels;
        const VoxelScaling s = scalings[t];
        ParallelFor(volumeVoxels, [&](int64_t b, int64_t e) {
            int lowest = 32767, highest = -32768;
            for (int64_t v = b; v < e; ++v) {
                lowest = std::min<int>(lowest, volume[v]);
                highest = std::max<int>(highest, volume[v]);
            }
            std::lock_guard<std::mutex> hold(rangeLock);
            range.Add(lowest * s.slope + s.intercept);
            range.Add(highest * s.slope + s.intercept);
        }, 1 << 15);
    }
    const VoxelScaling chosen = Int16OutputScaling(range, coarsest);
    for (size_t t = 0; t < scalings.size(); ++t) {
        if (SameScaling(scalings[t], chosen)) continue;
        int16_t* volume = data + static_cast<int64_t>(t) * volumeVoxels;
        const VoxelScaling s = scalings[t];
        ParallelFor(volumeVoxels, [&](int64_t b, int64_t e) {
            for (int64_t v = b; v < e; ++v) volume[v] = StoredInt16(volume[v] * s.slope + s.intercept, chosen);
        }, 1 << 15);
    }
    return chosen;
}

}  // namespace

nifti_image* QZ_fMRIProcessing::Obtain4DNiftiImageNew(nifti_image* volume, int t, int nt) {
    if (volume == nullptr) return nullptr;
    if (nt <= 0 || t < 0 || t >= nt) {
        ShowMessage("The time point " + std::to_string(t) + " lies outside the series of " + Counted(nt, "volume") + ".");
        return nullptr;
    }
    if (volume->nt > 1) {
        ShowMessage("The image for time point " + std::to_string(t) + " is a series of " + std::to_string(volume->nt) +
                    " volumes, not one volume.");
        return nullptr;
    }
    const int64_t volumeBytes = NiftiDataBytes(volume);
    const int64_t seriesBytes = volumeBytes * nt;

    if (p4DImage == nullptr) {
        p4DImage = new nifti_image();
        n4DImageBytes = 0;
    }
    // The series buffer is made at the first call and kept; a later volume or series length that
    // needs more room (a larger next subject before Uninitialize) grows it, keeping what was stacked.
    if (p4DImage->data == nullptr || seriesBytes > n4DImageBytes) {
        void* grown = std::calloc(static_cast<size_t>(seriesBytes > 0 ? seriesBytes : 1), 1);
        if (grown == nullptr) {
            ShowMemoryShortage("Not enough memory for the 4D series.");
            return nullptr;
        }
        if (p4DImage->data != nullptr) std::memcpy(grown, p4DImage->data, static_cast<size_t>(n4DImageBytes));
        std::free(p4DImage->data);
        p4DImage->data = grown;
        n4DImageBytes = seriesBytes;
    }

    pNiftiIO->NiftiParCopy(p4DImage, volume);
    // A one-file image names both files by its image-file name (they are the same file).
    if (volume->nifti_type == 1)
        SetNiftiNames(p4DImage, NameOf(volume->iname, volume->iname_len), NameOf(volume->iname, volume->iname_len));
    else
        SetNiftiNames(p4DImage, NameOf(volume->fname, volume->fname_len), NameOf(volume->iname, volume->iname_len));

    p4DImage->dim[0] = 4;
    p4DImage->dim[4] = nt;
    p4DImage->nt = nt;
    p4DImage->ndim = 4;
    p4DImage->nvox = p4DImage->nx * p4DImage->ny * p4DImage->nz * nt;

    if (volume->data != nullptr && (volume->datatype == DT_INT16_CODE || volume->datatype == DT_FLOAT32_CODE)) {
        const int64_t offset = static_cast<int64_t>(t) * volumeBytes;
        std::memcpy(static_cast<char*>(p4DImage->data) + offset, volume->data, static_cast<size_t>(volumeBytes));
    }
    if (m_4DVolumeScalings.size() != static_cast<size_t>(nt)) m_4DVolumeScalings.assign(static_cast<size_t>(nt), {});
    m_4DVolumeScalings[static_cast<size_t>(t)] = ScalingOf(*volume);
    if (t == nt - 1) HoldOneScaling();
    return p4DImage;
}

void QZ_fMRIProcessing::HoldOneScaling() {
    const std::vector<VoxelScaling>& scalings = m_4DVolumeScalings;
    const bool one = std::all_of(scalings.begin(), scalings.end(),
                                 [&](VoxelScaling s) { return SameScaling(s, scalings.front()); });
    if (one || p4DImage->data == nullptr) return;
    const int64_t volumeVoxels = static_cast<int64_t>(p4DImage->nx) * p4DImage->ny * p4DImage->nz;
    if (NiftiDataBytes(p4DImage) < volumeVoxels * static_cast<int64_t>(scalings.size()) * p4DImage->nbyper) return;
    if (p4DImage->datatype == DT_FLOAT32_CODE) {
        HoldFloatValues(static_cast<float*>(p4DImage->data), volumeVoxels, scalings);
        MarkUnscaled(*p4DImage);
    } else if (p4DImage->datatype == DT_INT16_CODE) {
        SetScaling(*p4DImage, HoldInt16Values(static_cast<int16_t*>(p4DImage->data), volumeVoxels, scalings));
    }
}

nifti_image* QZ_fMRIProcessing::Obtain4DNiftiImage(nifti_image* volume, int t) {
    // The older assembly, with the series length of fMRIProcessingInitialize. It writes the same
    // consistent 4D header as the newer one (ndim, nt and nvox of the series, the volume's time step
    // and names), so the image it returns can be written as it is.
    return Obtain4DNiftiImageNew(volume, t, nTimePoints);
}
