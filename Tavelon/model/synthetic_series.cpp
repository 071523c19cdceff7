// Synthetic fMRI series: six regions of a label image carry the activity of a six-node coupled
// autoregressive network driven by uniform noise and filtered with a haemodynamic response kernel
// (a difference of Gaussians); every other voxel keeps the template's value in every volume. Two
// filtered samples make one volume, so the 460 filtered samples serve at most 230 volumes.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "QZ_fMRIProcessing.h"
#include "velmoran_common/voxel_values.h"
#include "velmoran_common/windows_rand.h"

namespace {

constexpr int kSamples = 488;
constexpr int kFiltered = 460;
constexpr int kKernelTaps = 28;
constexpr int kMaxVolumes = kFiltered / 2;
// Label values of model regions 1 .. 6.
constexpr std::array<uint8_t, 6> kRegionLabels = {61, 64, 24, 83, 9, 12};

nifti_image* RefuseSyntheticSeries(QZ_fMRIProcessing& q, const std::string& message) {
    q.ShowMessage("Synthetic series: " + message + " No series was made.");
    return nullptr;
}

// The model region (0 .. 5) of every byte a label image stores, -1 for none: a byte's label is its
// value (stored x scl_slope + scl_inter) rounded to the nearest whole number.
std::array<int, 256> ModelRegionOfByte(const nifti_image& labels) {
    const VoxelScaling scaling = ScalingOf(labels);
    std::array<int, 256> regions{};
    for (int b = 0; b < 256; ++b) {
        const double stored = labels.datatype == DT_INT8_CODE ? static_cast<int8_t>(b) : b;
        const double value = stored * scaling.slope + scaling.intercept;
        const auto found = std::find_if(kRegionLabels.begin(), kRegionLabels.end(),
                                        [value](uint8_t label) { return std::round(value) == label; });
        regions[b] = found == kRegionLabels.end() ? -1 : static_cast<int>(found - kRegionLabels.begin());
    }
    return regions;
}

// The response kernel: A1 e^(-(t-5)^2 / (2 2.5^2)) - A2 e^(-(t-16)^2 / (2 3^2)) - A3 e^(-(t-1.5)^2 / 2).
std::array<float, kKernelTaps> ResponseKernel() {
    const double a1 = 0.6 * 173.29 * 0.04 / (2.5 * 3.1415926 * 2.5);
    const double a2 = 0.905 * 0.6 * 0.04;
    const double a3 = 1.0 - 0.905;
    std::array<float, kKernelTaps> h{};
    for (int t = 0; t < kKernelTaps; ++t)
        h[t] = static_cast<float>(a1 * std::exp(-(t - 5.0) * (t - 5.0) / (2 * 2.5 * 2.5)) -
                                  a2 * std::exp(-(t - 16.0) * (t - 16.0) / (2 * 3.0 * 3.0)) -
                                  a3 * std::exp(-(t - 1.5) * (t - 1.5) / 2.0));
    return h;
}

// "W4D" and the subject number in four digits (its first seven characters).
std::u16string SubjectCode(int subject) {
    const std::string digits = std::to_string(subject);
    const std::string prefix = subject < 10 ? "W4D000" : subject < 100 ? "W4D00" : subject < 1000 ? "W4D0" : "W4D";
    const std::string code = (prefix + digits).substr(0, 7);
    return std::u16string(code.begin(), code.end());
}

}  // namespace

int QZ_fMRIProcessing::CopyNiftiHeader(nifti_image* destination, nifti_image* source) {
    if (destination == nullptr || source == nullptr || destination == source) return 1;
    // The destination keeps its names (with their lengths), its voxel block and no extensions: each
    // image releases its own, so none is shared.
    FreeNiftiExtensions(destination);
    char16_t* fname = destination->fname;
    char16_t* iname = destination->iname;
    const int32_t fnameLength = destination->fname_len, inameLength = destination->iname_len;
    void* data = destination->data;
    *destination = *source;
    destination->fname = fname;
    destination->iname = iname;
    destination->fname_len = fnameLength;
    destination->iname_len = inameLength;
    destination->data = data;
    destination->num_ext = 0;
    destination->ext_list = nullptr;
    return 1;
}

nifti_image* QZ_fMRIProcessing::SyntheticfMRIDataGeneration(nifti_image* templ, nifti_image* labels, int volumes,
                                                             int subject) {
    if (templ == nullptr || labels == nullptr || templ->data == nullptr || labels->data == nullptr)
        return RefuseSyntheticSeries(*this, "the template or the label image is missing.");
    if (volumes < 1 || volumes > kMaxVolumes)
        return RefuseSyntheticSeries(*this, std::to_string(volumes) + " volumes were asked for; the network's 460 filtered samples make 1 to 230.");
    if (templ->datatype != DT_FLOAT32_CODE || templ->nbyper != 4)
        return RefuseSyntheticSeries(*this, "the template is not a float32 image.");
    if (templ->nifti_type != 1 && templ->nifti_type != 2)
        return RefuseSyntheticSeries(*this, "the template is neither a single-file image nor a header-and-image pair.");
    if (labels->nbyper != 1 || labels->nx != templ->nx || labels->ny != templ->ny || labels->nz != templ->nz)
        return RefuseSyntheticSeries(*this, "the label image is not a byte image on the template's voxel grid.");
    const int64_t volumeSize = static_cast<int64_t>(templ->nx) * templ->ny * templ->nz;
    if (volumeSize < 1 || templ->nvox < volumeSize || labels->nvox < volumeSize)
        return RefuseSyntheticSeries(*this, "the images hold fewer voxels than their grid.");

    // Drives: one generator run per region, seeded from the subject and the clock read afresh.
    float drive[6][kSamples];
    for (int k = 0; k < 6; ++k) {
        const uint32_t seed = static_cast<uint32_t>(7 * subject + k) + static_cast<uint32_t>(SyntheticClock());
        WindowsRandom random(seed);
        for (int i = 0; i < kSamples; ++i) drive[k][i] = static_cast<float>(random.Next() / 32767.000000001);
    }
    // The coupled network, every right-hand side read at step t.
    float x[6][kSamples] = {};
    for (int t = 0; t < kSamples - 1; ++t) {
        const float x1 = x[0][t], x2 = x[1][t], x3 = x[2][t], x4 = x[3][t], x5 = x[4][t], x6 = x[5][t];
        x[0][t + 1] = 0.18f * x1 + 0.25f * drive[0][t] - 0.57f * x3;
        x[1][t + 1] = 0.15f * x2 + 0.85f * x1 + 6e-7f * drive[1][t];
        x[2][t + 1] = 0.19f * x3 + 0.405f * x4 + 0.405f * x6 + 1e-7f * drive[2][t];
        x[3][t + 1] = 0.17f * x4 + 0.83f * x2 + 3e-7f * drive[3][t];
        x[4][t + 1] = 0.16f * x5 - 0.59f * x3 + 0.25f * drive[4][t];
        x[5][t + 1] = 0.169f * x6 + 0.215f * x2 + 0.615f * x5 + 5e-7f * drive[5][t];
    }
    // The kernel applied forward in time, accumulated in single precision.
    const std::array<float, kKernelTaps> h = ResponseKernel();
    float filtered[6][kFiltered];
    for (int region = 0; region < 6; ++region)
        for (int t = 0; t < kFiltered; ++t) {
            float sum = 0.0f;
            for (int k = 0; k < kKernelTaps; ++k) sum += x[region][t + k] * h[k];
            filtered[region][t] = sum;
        }

    if (pSyntheticImage == nullptr) pSyntheticImage = new nifti_image();
    nifti_image* series = pSyntheticImage;
    CopyNiftiHeader(series, templ);
    // The series holds values: a template's scaling is taken into them, not passed on.
    MarkUnscaled(*series);
    series->ndim = series->dim[0] = 4;
    series->nt = series->dim[4] = volumes;
    series->nvox = volumes * volumeSize;

    // Names: the template name's folder part (up to its last separator), the subject code, the extension.
    const char16_t* measured = templ->nifti_type == 1 ? templ->iname : templ->fname;
    const int32_t measuredLength = templ->nifti_type == 1 ? templ->iname_len : templ->fname_len;
    const std::u16string name = measured != nullptr && measuredLength > 0 ? std::u16string(measured, measuredLength) : u"";
    const size_t separator = name.find_last_of(u"/\\");
    const std::u16string folder = separator == std::u16string::npos ? u"" : name.substr(0, separator + 1);
    const std::u16string stem = folder + SubjectCode(subject);
    SetNiftiNames(series, stem + (templ->nifti_type == 1 ? u".nii" : u".hdr"), stem + (templ->nifti_type == 1 ? u".nii" : u".img"));
    std::free(series->data);
    series->data = std::calloc(static_cast<size_t>(NiftiDataBytes(series)), 1);
    if (series->data == nullptr) return RefuseSyntheticSeries(*this, "there is not enough memory for the series.");

    std::vector<float> scaledValues;
    const bool scaledTemplate = IsScaled(*templ);
    if (scaledTemplate) {
        scaledValues.resize(static_cast<size_t>(volumeSize));
        ConvertVoxelsToFloat(DT_FLOAT32_CODE, templ->data, 0, volumeSize, ScalingOf(*templ), scaledValues.data());
    }
    const float* templateValues = scaledTemplate ? scaledValues.data() : static_cast<const float*>(templ->data);
    const uint8_t* labelValues = static_cast<const uint8_t*>(labels->data);
    const std::array<int, 256> regionOfByte = ModelRegionOfByte(*labels);
    float largest = 0.0f;
    for (int64_t v = 0; v < volumeSize; ++v) largest = std::max(largest, templateValues[v]);
    const float half = largest / 2.0f;
    float* out = static_cast<float*>(series->data);
    for (int t = 0; t < volumes; ++t) {
        float level[6];
        for (int region = 0; region < 6; ++region)
            level[region] = half * (filtered[region][2 * t] + filtered[region][2 * t + 1]) / 2.0f;
        float* volume = out + static_cast<int64_t>(t) * volumeSize;
        for (int64_t v = 0; v < volumeSize; ++v) {
            const int region = regionOfByte[labelValues[v]];
            volume[v] = region < 0 ? templateValues[v] : level[region];
        }
    }
    return series;
}
