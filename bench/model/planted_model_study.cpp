#include "planted_model_study.h"

#include "atlas_labels.h"
#include "mni_grid.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/windows_rand.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

double Normal(WindowsRandom& random) {
    double s = 0.0;
    for (int k = 0; k < 12; ++k) s += random.Next() / 32768.0;
    return s - 6.0;
}

// The AAL regions on the 3 mm grid, made from mricron-data's atlas as prepare-data-root makes them.
OwnedImage AALLabels() {
    KVQ_NIFTI_IO io;
    const std::filesystem::path templates = "/usr/share/mricron/templates";
    const nifti_image* atlas = io.nifti_image_read((templates / "aal.nii.gz").string(), 1);
    if (atlas == nullptr) return nullptr;
    nifti_image* regions = nullptr;
    FullCopyInto(regions, atlas);
    OwnedImage oneMillimetre(regions);
    MapAALLabels(*atlas, ReadAALLabelValues(templates / "aal.nii.txt"), *oneMillimetre);
    OwnedImage grid = MakeGridImage(*oneMillimetre, kMni3mm, DT_UINT8_CODE);
    ResampleNearest(*oneMillimetre, *grid);
    return grid;
}

}  // namespace

OwnedImage MakeModelSeries(int nx, int ny, int nz) {
    auto* image = new nifti_image();
    image->nx = image->dim[1] = nx;
    image->ny = image->dim[2] = ny;
    image->nz = image->dim[3] = nz;
    image->nt = image->dim[4] = kModelVolumes;
    image->nu = image->nv = image->nw = 1;
    image->ndim = image->dim[0] = 4;
    image->nvox = static_cast<int64_t>(nx) * ny * nz * kModelVolumes;
    image->datatype = DT_FLOAT32_CODE;
    image->nbyper = 4;
    image->scl_slope = 1.0f;
    image->nifti_type = 1;
    image->data = std::calloc(static_cast<size_t>(NiftiDataBytes(image)), 1);
    return OwnedImage(image);
}

PlantedModelStudy MakePlantedModelStudy(int subjects) {
    PlantedModelStudy study;
    study.labels = AALLabels();
    if (!study.labels) return study;
    const nifti_image& labels = *study.labels;
    const int64_t volume = static_cast<int64_t>(labels.nx) * labels.ny * labels.nz;

    // Region means with a planted network: each region follows up to four others one volume later.
    WindowsRandom random(7);
    std::vector<std::vector<double>> m(kModelRegions, std::vector<double>(kModelVolumes));
    // Each region's sources are distinct and not the region itself: the first four planted (the
    // fourth as an asynchronous input), six more as weak connections.
    std::vector<std::vector<int>> drivers(kModelRegions);
    for (int r = 0; r < kModelRegions; ++r)
        while (drivers[r].size() < 10) {
            const int j = random.Next() % kModelRegions;
            if (j != r && std::find(drivers[r].begin(), drivers[r].end(), j) == drivers[r].end()) drivers[r].push_back(j);
        }
    for (int t = 0; t < kModelVolumes; ++t)
        for (int r = 0; r < kModelRegions; ++r) {
            double v = 0.3 * Normal(random);
            if (t > 0)
                for (int k = 0; k < 4; ++k) v += (k == 3 ? -0.1 : 0.2) * m[drivers[r][k]][t - 1];
            m[r][t] = v;
        }
    study.series = MakeModelSeries(labels.nx, labels.ny, labels.nz);
    const auto* label = static_cast<const uint8_t*>(labels.data);
    float* data = static_cast<float*>(study.series->data);
    for (int t = 0; t < kModelVolumes; ++t)
        for (int64_t v = 0; v < volume; ++v) {
            const double jitter = ((v * 2654435761u + t * 40503u) % 1000) / 1000.0 - 0.5;
            data[t * volume + v] = label[v] > 0 ? static_cast<float>(900.0 + 80.0 * m[label[v] - 1][t] + 20.0 * jitter)
                                                : static_cast<float>(50.0 * (jitter + 0.5));
        }

    // Each subject's causal matrices: the planted inputs significant with subject-dependent weights,
    // plus six weaker ones of which about a third pass.
    const size_t cells = static_cast<size_t>(kModelRegions) * kModelRegions;
    study.synchronous.assign(subjects * cells, PBCONNPR{});
    study.asynchronous.assign(subjects * cells, PBCONNPR{});
    for (int s = 0; s < subjects; ++s)
        for (int r = 0; r < kModelRegions; ++r) {
            for (int k = 0; k < 4; ++k) {
                PBCONNPR& c = (k == 3 ? study.asynchronous : study.synchronous)
                    [s * cells + static_cast<size_t>(drivers[r][k]) * kModelRegions + r];
                c.fSynchWeight = 0.15f + (random.Next() % 1000) / 700.0f + 0.0001f * k;  // no ties among them
                c.fSynchP = 0.001f;
            }
            for (int k = 4; k < 10; ++k) {
                PBCONNPR& c = study.synchronous[s * cells + static_cast<size_t>(drivers[r][k]) * kModelRegions + r];
                c.fSynchWeight = (random.Next() % 1000) / 2000.0f + 0.00001f * k;  // nor among these
                c.fSynchP = (random.Next() % 1000) / 1000.0f < 0.3f ? 0.02f : 0.3f;
            }
        }
    return study;
}
