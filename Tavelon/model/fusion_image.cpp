// Fusion image: region values over anatomy. Every labelled voxel is coloured by its region's value
// (red to yellow above 0, blue to cyan below, full yellow or cyan from magnitude 6), every other voxel
// shows the anatomical grey level, and a voxel whose grey level is 0 is black whatever its label.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "QZ_fMRIProcessing.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/parallel_for.h"
#include "velmoran_common/voxel_values.h"

namespace {

nifti_image* RefuseFusionImage(QZ_fMRIProcessing& q, const std::string& message) {
    q.ShowMessage("Fusion image: " + message + " No fusion image was made.");
    return nullptr;
}

// The green level of a region value: |v| * 255 / 6 truncated towards zero, at most 255.
uint8_t GreenLevel(float value) {
    const double level = std::fabs(static_cast<double>(value)) * 255.0 / 6.0;
    return static_cast<uint8_t>(std::min(255.0, std::floor(level)));
}

// "RGB" before the whole stored name, folder included.
std::u16string Prefixed(const char16_t* name, int32_t length) {
    std::u16string text = u"RGB";
    if (name != nullptr && length > 0) text.append(name, static_cast<size_t>(length));
    return text;
}

}  // namespace

nifti_image* QZ_fMRIProcessing::NImFusion(float* values, int stride, nifti_image* anatomy, nifti_image* labels) {
    if (values == nullptr || anatomy == nullptr || labels == nullptr || anatomy->data == nullptr ||
        labels->data == nullptr)
        return RefuseFusionImage(*this, "a value table or an image is missing.");
    // Row r - 1's entry at column stride - 2 is read at r * stride - 2: a stride below 2 would read
    // before the table.
    if (stride < 2) return RefuseFusionImage(*this, "the value table's row length " + std::to_string(stride) + " is below 2.");
    if (anatomy->nbyper != 1 || labels->nbyper != 1)
        return RefuseFusionImage(*this, "the anatomical image and the label image must hold one byte per voxel.");
    // The bytes are taken as grey levels and region numbers: a header that makes them other values
    // (stored x scl_slope + scl_inter) would colour regions it does not name.
    if (IsScaled(*anatomy) || IsScaled(*labels))
        return RefuseFusionImage(*this, "the anatomical image and the label image must hold their bytes as they are; "
                                        "a header scales them (scl_slope, scl_inter) to other values.");
    if (anatomy->nx != labels->nx || anatomy->ny != labels->ny || anatomy->nz != labels->nz)
        return RefuseFusionImage(*this, "the label image's grid differs from the anatomical image's.");
    const int nx = labels->nx, ny = labels->ny, nz = labels->nz;
    const int64_t volume = static_cast<int64_t>(nx) * ny * nz;
    if (nx < 1 || ny < 1 || nz < 1 || anatomy->nvox < volume || labels->nvox < volume)
        return RefuseFusionImage(*this, "the images hold fewer voxels than their grid.");

    if (pFusionImage == nullptr) pFusionImage = new nifti_image();
    nifti_image* fusion = pFusionImage;
    pNiftiIO->NiftiParCopy(fusion, anatomy);
    fusion->nifti_type = anatomy->nifti_type;
    fusion->datatype = DT_RGB24_CODE;
    fusion->nbyper = 3;
    // A header-and-image pair names its header file after the anatomical header file; every other
    // kind names both after the anatomical image file.
    const std::u16string iname = Prefixed(anatomy->iname, anatomy->iname_len);
    const std::u16string fname = anatomy->nifti_type == 2 ? Prefixed(anatomy->fname, anatomy->fname_len) : iname;
    SetNiftiNames(fusion, fname, iname);
    std::free(fusion->data);
    fusion->data = std::calloc(static_cast<size_t>(std::max<int64_t>(NiftiDataBytes(fusion), 1)), 1);
    if (fusion->data == nullptr) return RefuseFusionImage(*this, "there is not enough memory for the colour voxels.");

    const uint8_t* grey = static_cast<const uint8_t*>(anatomy->data);
    const uint8_t* label = static_cast<const uint8_t*>(labels->data);
    uint8_t* rgb = static_cast<uint8_t*>(fusion->data);
    ParallelFor(volume, [&](int64_t begin, int64_t end) {
        for (int64_t p = begin; p < end; ++p) {
            const uint8_t a = grey[p];
            uint8_t* out = rgb + 3 * p;
            out[0] = out[1] = out[2] = a;  // unlabelled, a value of 0, and black where a = 0
            const int r = label[p];
            if (r == 0 || a == 0) continue;
            const float v = values[static_cast<int64_t>(r) * stride - 2];
            if (v > 0.0f) {
                out[0] = 255;
                out[1] = GreenLevel(v);
                out[2] = 0;
            } else if (v < 0.0f) {
                out[0] = 0;
                out[1] = GreenLevel(v);
                out[2] = 255;
            }
        }
    }, 65536);
    return fusion;
}
