// Conversion of an image to float32 with its scaling applied, so later steps read real values
// without knowing the stored type. The result is unscaled and named "f" + the input's names.
#include "call_boundary.h"
#include "grid_sampling.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/file_names.h"
#include "velmoran_common/parallel_for.h"
#include "velmoran_common/voxel_values.h"

#include <algorithm>
#include <cstdlib>

// Copies the header, then rewrites each voxel as stored x slope + intercept. The input is left
// unchanged, and a refusal returns null with its reason in m_lastOperationFailure.
nifti_image* KVQ_NIFTI_IO::NImDataTypeConvert(const nifti_image* image) {
    return Guarded<nifti_image*>("convert the image to float32", nullptr, &m_lastOperationFailure,
                   [&]() -> nifti_image* {
        if (image == nullptr || image->data == nullptr) return Refuse("there is no image to convert");
        if (!parvane::IsScalarDatatype(image->datatype))
            return Refuse("the image's datatype (" + std::to_string(image->datatype) + ") has no float32 form");
        auto* result = new nifti_image();
        CopyNiftiHeader(result, image);
        result->datatype = DT_FLOAT32_CODE;
        result->nbyper = 4;
        // The scaling goes into the voxels below, so the header must drop it or readers would
        // apply it twice: stored 10 with slope 2 and intercept 1 becomes 21, and would then read
        // as 43.
        result->scl_slope = 0.0f;
        result->scl_inter = 0.0f;
        result->data = std::calloc(static_cast<size_t>(std::max(0, image->nvox)), sizeof(float));
        if (result->data == nullptr) {
            FreeNiftiImage(result);
            return Refuse("there is not enough memory for the converted image");
        }
        // Taken from the input, as the result's own slope and intercept are already zeroed.
        const VoxelScaling scaling = ScalingOf(*image);
        const double slope = scaling.slope, inter = scaling.intercept;
        auto* out = static_cast<float*>(result->data);
        // Each range writes only its own voxels, so the ranges need no locking. The arithmetic
        // runs in double and is narrowed to float once, at the end.
        ParallelFor(image->nvox, [&](int64_t begin, int64_t end) {
            for (int64_t v = begin; v < end; ++v)
                out[v] = static_cast<float>(parvane::StoredVoxel(image->data, image->datatype, v) * slope + inter);
        }, 65536);
        // The length is passed explicitly, so the name need not end in a zero; a null or empty
        // name gives an empty string.
        const auto nameOf = [](const char16_t* name, int length) {
            return name == nullptr || length <= 0 ? std::u16string() : std::u16string(name, static_cast<size_t>(length));
        };
        SetNiftiNames(result, InsertPrefixAfterLastSeparator(nameOf(image->fname, image->fname_len), u'f'),
                      InsertPrefixAfterLastSeparator(nameOf(image->iname, image->iname_len), u'f'));
        // Reached only on success, so a reason left by an earlier refusal does not outlive it.
        m_lastOperationFailure.clear();
        return Adopt(result);
    });
}
