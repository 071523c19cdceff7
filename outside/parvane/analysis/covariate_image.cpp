// The covariate image of one subject: the covariate value on the subject's brain, 0 elsewhere,
// for group models that take the covariate voxel by voxel. The brain is where the three tissue
// segments (grey matter, white matter, CSF probabilities, with their scaling) sum to 0.5 or more.
#include "call_boundary.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/file_names.h"
#include "velmoran_common/voxel_values.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

// The bound is inclusive and applies to the sum, not to one segment: 0.2 + 0.2 + 0.2 counts as
// brain although no single tissue reaches 0.5.
constexpr float kBrainTissue = 0.5f;

// Compares only the three spatial sizes, which is what summing the segments index by index relies
// on.
bool SameGrid(const nifti_image& a, const nifti_image& b) { return a.nx == b.nx && a.ny == b.ny && a.nz == b.nz; }

}  // namespace

// Sums the three segments voxel by voxel, then thresholds the sum into a one-byte image on segment
// 1's grid. A refusal returns null and leaves its reason in m_lastOperationFailure.
nifti_image* KVQ_NIFTI_IO::ObtainCovariantNIm(const nifti_image* segment1, const nifti_image* segment2,
                                              const nifti_image* segment3, const std::string& outputFolder,
                                              int subject, unsigned char value) {
    return Guarded<nifti_image*>("make the covariate image", nullptr, &m_lastOperationFailure, [&]() -> nifti_image* {
        const nifti_image* segments[] = {segment1, segment2, segment3};
        for (int k = 0; k < 3; ++k) {
            if (segments[k] == nullptr || segments[k]->data == nullptr)
                return Refuse("segment " + std::to_string(k + 1) + " is missing");
            // Segment 1 is dereferenced here for every k, which holds because the pass for k = 0
            // has already checked it for null.
            if (!SameGrid(*segments[k], *segment1))
                return Refuse("segment " + std::to_string(k + 1) + " lies on another grid than segment 1");
        }
        // Volumes beyond the third dimension are left out of the product, so the sums and the
        // result cover one volume.
        const int64_t voxels = static_cast<int64_t>(segment1->nx) * segment1->ny * segment1->nz;
        std::vector<float> tissue(static_cast<size_t>(voxels), 0.0f), segment(static_cast<size_t>(voxels));
        for (int k = 0; k < 3; ++k) {
            // The one segment buffer is refilled on each pass, while tissue keeps the running sum.
            if (!VoxelsAsFloat(*segments[k], 0, voxels, segment.data()))
                return Refuse("segment " + std::to_string(k + 1) + " holds no numbers the covariate image can use");
            for (int64_t v = 0; v < voxels; ++v) tissue[static_cast<size_t>(v)] += segment[static_cast<size_t>(v)];
        }
        std::error_code error;
        // The error code keeps a failure from throwing; its value is not read, since the test
        // below decides by whether the folder exists.
        std::filesystem::create_directories(outputFolder, error);
        if (!std::filesystem::is_directory(outputFolder))
            return Refuse("the output folder " + outputFolder + " cannot be made");

        auto* result = new nifti_image();
        // The copy brings segment 1's type, scaling and volume count along, so each field that
        // differs for a single byte volume is overwritten below.
        CopyNiftiHeader(result, segment1);
        result->ndim = result->dim[0] = 3;
        result->nt = result->nu = result->nv = result->nw = 1;
        for (int d = 4; d < 8; ++d) result->dim[d] = 1;
        result->nvox = static_cast<int32_t>(voxels);
        result->datatype = DT_UINT8_CODE;
        result->nbyper = 1;
        // In NIfTI a slope of 0 means unscaled, so a stored byte reads back as the covariate
        // itself.
        result->scl_slope = 0.0f;
        result->scl_inter = 0.0f;
        result->cal_min = 0.0f;
        result->cal_max = 0.0f;
        // At least one byte is requested because calloc may return null for a size of 0, which
        // would look like a lack of memory.
        result->data = std::calloc(static_cast<size_t>(voxels > 0 ? voxels : 1), 1);
        if (result->data == nullptr) {
            FreeNiftiImage(result);
            return Refuse("there is not enough memory for the covariate image");
        }
        auto* out = static_cast<unsigned char*>(result->data);
        // With value 37, a voxel whose tissue sums to 0.7 gets 37 and one that sums to 0.4 gets 0.
        for (int64_t v = 0; v < voxels; ++v) out[v] = tissue[static_cast<size_t>(v)] >= kBrainTissue ? value : 0;
        const std::u16string name =
            Utf8ToUtf16((std::filesystem::path(outputFolder) / ("Covariant" + std::to_string(subject) + ".nii")).string());
        SetNiftiNames(result, name, name);
        m_lastOperationFailure.clear();
        return Adopt(result);
    });
}
