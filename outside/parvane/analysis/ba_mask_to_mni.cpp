// A Talairach label image moved onto an MNI grid. The MNI-to-Talairach map is piecewise linear (one
// matrix above the AC-PC plane, one below), so each reference voxel goes through it on its own:
// reference voxel -> MNI world -> Talairach world -> mask voxel, labelled by the nearest mask voxel
// (halves rounded up), 0 outside the mask's grid. Labels are copied byte for byte, never mixed.
#include "call_boundary.h"
#include "grid_sampling.h"
#include "format/nifti_coordinates.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/parallel_for.h"
#include "velmoran_common/talairach_mni.h"
#include "velmoran_common/voxel_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// Produces a new image with the reference's grid and the mask's datatype, so labels can be copied
// as raw bytes. Both inputs are only read. The reference needs no voxel data, because only its
// grid and transform are used.
nifti_image* KVQ_NIFTI_IO::BATalMaskToBAMNIMask(const nifti_image* talairachMask, const nifti_image* mniReference,
                                                const std::string& outPath, const std::string& outExtension) {
    return Guarded<nifti_image*>("move the Brodmann mask onto the MNI grid", nullptr, &m_lastOperationFailure,
                   [&]() -> nifti_image* {
        if (talairachMask == nullptr || mniReference == nullptr) return Refuse("there is no mask to move");
        if (talairachMask->data == nullptr) return Refuse("the Talairach mask has no voxels");
        // The reference's inverse is computed only to learn whether its transform is singular; the
        // mapping itself uses the forward matrix.
        parvane::Affine talToMask, unused;
        const parvane::Affine referenceToMni = parvane::VoxelToWorld(*mniReference);
        if (!parvane::InvertAffine(parvane::VoxelToWorld(*talairachMask), talToMask) ||
            !parvane::InvertAffine(referenceToMni, unused))
            return Refuse("the mask or the reference has a singular voxel-to-world transform");
        // The bytes of label 0 under the mask's scaling, for the voxels the mask does not reach (all
        // zero for an unscaled mask).
        std::vector<unsigned char> outsideBytes(8, 0);
        // With a slope of 2 and an intercept of -10, label 0 is stored as 5, so zero bytes would
        // then read back as label -10.
        const VoxelScaling scaling = ScalingOf(*talairachMask);
        if (parvane::IsScalarDatatype(talairachMask->datatype) &&
            !StoredBytesFor(0.0, talairachMask->datatype, scaling, outsideBytes.data()))
            return Refuse("the mask's scaling (scl_slope, scl_inter) gives no stored number the value 0, which the "
                          "voxels outside the mask take");
        // When label 0 is all zero bytes, outside voxels are not written at all, which relies on
        // the new image starting out zeroed. A datatype that is not scalar skips the conversion
        // above and also ends up here as true, so the eight-byte buffer is never copied for a
        // wider voxel.
        const bool zeroOutside = std::all_of(outsideBytes.begin(), outsideBytes.end(), [](unsigned char b) {
            return b == 0;
        });
        nifti_image* result = parvane::NewImageOnGrid(*mniReference, *talairachMask, talairachMask->datatype);
        if (result == nullptr) return Refuse("there is not enough memory for the moved mask");

        const int n[3] = {talairachMask->nx, talairachMask->ny, talairachMask->nz};
        const int64_t maskVolume = static_cast<int64_t>(n[0]) * n[1] * n[2];
        const int64_t outVolume = static_cast<int64_t>(result->nx) * result->ny * result->nz;
        // The volume count comes from the total voxel count: 245760 voxels on a 64 x 64 x 30 grid
        // make 2 volumes.
        const int volumes = static_cast<int>(result->nvox / outVolume);
        const int64_t maskVolumes = talairachMask->nvox / maskVolume;
        const size_t bytes = static_cast<size_t>(result->nbyper);
        const auto* in = static_cast<const unsigned char*>(talairachMask->data);
        auto* out = static_cast<unsigned char*>(result->data);
        const int width = result->nx, height = result->ny;
        // Every output voxel writes only its own bytes in each volume, so blocks can run in
        // parallel without a lock.
        ParallelFor(outVolume, [&](int64_t begin, int64_t end) {
            for (int64_t v = begin; v < end; ++v) {
                // Splits the linear index with x running fastest: for width 4 and height 3, v = 17
                // gives i = 1, j = 1, k = 1, and 1 + 4 + 12 is 17 again.
                const int64_t i = v % width, j = (v / width) % height, k = v / (static_cast<int64_t>(width) * height);
                double mni[3], tal[3];
                for (int a = 0; a < 3; ++a)
                    mni[a] = referenceToMni[a][0] * i + referenceToMni[a][1] * j + referenceToMni[a][2] * k + referenceToMni[a][3];
                talairach_mni::MniToTalairach(mni, tal);
                int64_t index = 0, stride = 1;
                bool inside = true;
                // Builds the mask's linear index axis by axis and stops at the first axis that
                // falls outside. In a 10 x 10 x 10 mask, voxel (3, 2, 1) becomes 3 + 20 + 100 =
                // 123.
                for (int a = 0; a < 3 && inside; ++a) {
                    const double c = talToMask[a][0] * tal[0] + talToMask[a][1] * tal[1] + talToMask[a][2] * tal[2] + talToMask[a][3];
                    // The test is on the unrounded coordinate, so -0.3 is outside although it
                    // would round to 0. Coordinates that pass round to 0 through n[a] - 1, which
                    // keeps the index within the volume.
                    inside = c >= 0.0 && c <= n[a] - 1;
                    index += static_cast<int64_t>(std::floor(c + 0.5)) * stride;
                    stride *= n[a];
                }
                if (!inside) {
                    if (!zeroOutside)
                        for (int t = 0; t < volumes; ++t)
                            std::memcpy(out + (t * outVolume + v) * bytes, outsideBytes.data(), bytes);
                    continue;
                }
                // The position is the same for all volumes, so one mapping serves them all. The
                // second bound stops reading at the mask's last volume.
                for (int t = 0; t < volumes && t < maskVolumes; ++t)
                    std::memcpy(out + (t * outVolume + v) * bytes, in + (t * maskVolume + index) * bytes, bytes);
            }
        }, 4096);
        return NamedResult(result, outPath, outExtension);
    });
}
