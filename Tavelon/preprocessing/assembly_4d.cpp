// Stacking 3D volumes, one call per time point, into the object's 4D series.
#include "QZ_fMRIProcessing.h"

#include "parvane/KVQ_NIFTI_IO.h"
#include "preprocessing/image_names.h"
#include "velmoran_common/counted_noun.h"
#include "velmoran_common/file_names.h"

#include <cstdlib>
#include <cstring>
#include <string>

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
    return p4DImage;
}

nifti_image* QZ_fMRIProcessing::Obtain4DNiftiImage(nifti_image* volume, int t) {
    // The older assembly, with the series length of fMRIProcessingInitialize. It writes the same
    // consistent 4D header as the newer one (ndim, nt and nvox of the series, the volume's time step
    // and names), so the image it returns can be written as it is.
    return Obtain4DNiftiImageNew(volume, t, nTimePoints);
}
