// A label image from bytes no one checked, as the fibre connectivity builder hands it to the DTI
// library: a NIfTI image whose grid (at most 16 x 16 x 16 voxels, larger ones are passed over) is
// the tracking's. The harness tracks a fixed field on that grid (FA 0.6, directions along x, the
// image's non-zero voxels the seeds), then counts the fibres between its regions (84 and 116),
// between the voxels of the area of its first labelled voxel, and the distances inside that area.
// Any datatype, label values (NaN, negative, huge, fractions) and voxel sizes must give the counts
// or a refusal; every result is read whole (a short buffer shows under AddressSanitizer).

#include "ostrel/KVQ_DTIProcessing.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "scratch_files.h"
#include "velmoran_common/message_sink.h"
#include "velmoran_common/nifti_image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int64_t kLargestGrid = 16 * 16 * 16;

template <typename T>
unsigned Sum(const T* values, int64_t count) {
    if (values == nullptr) return 0;
    unsigned sum = 0;
    for (int64_t i = 0; i < count; ++i) sum += static_cast<unsigned>(values[i] != T{});
    return sum;
}

// The first voxel value of the image's first volume as a whole number, 0 when it is none.
int FirstLabel(const nifti_image& image, std::vector<BACOORdPAR>& voxels) {
    const int nx = std::max(image.nx, 1), ny = std::max(image.ny, 1), nz = std::max(image.nz, 1);
    const int64_t count = static_cast<int64_t>(nx) * ny * nz;
    if (image.datatype != DT_UINT8_CODE || image.data == nullptr) return 0;
    const auto* labels = static_cast<const uint8_t*>(image.data);
    int label = 0;
    for (int64_t v = 0; v < count && label == 0; ++v) label = labels[v];
    for (int64_t v = 0; v < count; ++v)
        if (labels[v] == label && label != 0)
            voxels.push_back({static_cast<int16_t>(v % nx), static_cast<int16_t>((v / nx) % ny),
                              static_cast<int16_t>(v / (static_cast<int64_t>(nx) * ny))});
    return label;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string labelPath = WriteScratchFile("labels.nii", data, size).string();
    KVQ_NIFTI_IO io;
    nifti_image* labels = io.nifti_image_read(labelPath, 1);
    if (labels == nullptr) return 0;  // the NIfTI layer's own harness covers what it refuses
    const int nx = std::max(labels->nx, 1), ny = std::max(labels->ny, 1), nz = std::max(labels->nz, 1);
    const int64_t voxels = static_cast<int64_t>(nx) * ny * nz;
    if (voxels > kLargestGrid) return 0;

    RecordingSink sink;
    KVQ_DTIProcessing dti;
    dti.SetMessageSink(&sink);
    unsigned sum = 0;
    std::vector<BACOORdPAR> areaVoxels;
    const int area = FirstLabel(*labels, areaVoxels);
    float* distances = nullptr;
    int m = 0;
    if (dti.ObtainDTILocalEurlaAdjMatrix(labels, area, &distances, m) == 1) sum += Sum(distances, int64_t{m} * m);

    const std::vector<float> fa(static_cast<size_t>(voxels), 0.6f);
    std::vector<float> directions(static_cast<size_t>(3 * voxels), 0.0f);
    for (int64_t v = 0; v < voxels; ++v) directions[static_cast<size_t>(v)] = 1.0f;
    const std::string faPath =
        WriteScratchFile("fa.dat", reinterpret_cast<const uint8_t*>(fa.data()), fa.size() * 4).string();
    const std::string dirPath =
        WriteScratchFile("dirs.dat", reinterpret_cast<const uint8_t*>(directions.data()), directions.size() * 4)
            .string();
    float* trackedDirections = nullptr;
    int gx = 0, gy = 0, gz = 0;
    const TRACKPAR* tracks = dti.FACTTrack(faPath, dirPath, labelPath, &trackedDirections, gx, gy, gz);
    if (tracks == nullptr) return static_cast<int>(sum & 0);
    for (int regions : {84, 116}) {
        float* regionDistances = nullptr;
        const int* counts = dti.ObtainFACTFibreConnInfo(labelPath, regions, tracks, &regionDistances);
        sum += Sum(counts, int64_t{regions} * regions) + Sum(regionDistances, int64_t{regions} * regions);
    }
    BAMASKPAR mask;
    mask.nVoxels = static_cast<int32_t>(areaVoxels.size());
    mask.pstVoxels = areaVoxels.data();
    mask.nReserved[0] = gx;
    mask.nReserved[1] = gy;
    mask.nReserved[2] = gz;
    const int* pairs = dti.ObtainLocalBAFACTFibreConnInfo(&mask, mask.nVoxels, area, tracks);
    sum += Sum(pairs, int64_t{mask.nVoxels} * mask.nVoxels);
    return static_cast<int>(sum & 0);
}
