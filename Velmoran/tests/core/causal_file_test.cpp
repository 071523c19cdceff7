// A causal connectivity file written the way the model job writes it: two synthetic subjects on the
// data root's WBA.nii grid (made by prepare-data-root), their matrices from the processing library,
// one block per subject. The file reads back equal, and a run whose second subject fails leaves the
// earlier file as it was.

#include "core/ModelFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/wait.h>

#include "../temp_folder.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/data_root.h"

namespace {

constexpr int kBA = 84;
constexpr int kTimePoints = 40;

using ImagePtr = std::unique_ptr<nifti_image, void (*)(nifti_image*)>;

// A float32 series on the label image's grid: every labelled voxel carries its region's signal (a
// sine whose frequency and phase depend on the region and the subject) plus a small voxel pattern.
ImagePtr SyntheticSeries(const nifti_image& labels, int subject) {
    ImagePtr series(new nifti_image, FreeNiftiImage);
    nifti_image* image = series.get();
    image->ndim = 4;
    image->nx = labels.nx;
    image->ny = labels.ny;
    image->nz = labels.nz;
    image->nt = kTimePoints;
    image->dim[0] = 4;
    image->dim[1] = labels.nx;
    image->dim[2] = labels.ny;
    image->dim[3] = labels.nz;
    image->dim[4] = kTimePoints;
    image->dx = image->dy = image->dz = 3.0f;
    image->pixdim[1] = image->pixdim[2] = image->pixdim[3] = 3.0f;
    image->datatype = DT_FLOAT32_CODE;
    image->nbyper = 4;
    const int64_t volume = int64_t(labels.nx) * labels.ny * labels.nz;
    image->nvox = volume * kTimePoints;
    image->data = std::calloc(static_cast<size_t>(image->nvox), 4);
    auto* values = static_cast<float*>(image->data);
    const auto* label = static_cast<const uint8_t*>(labels.data);
    for (int64_t v = 0; v < volume; ++v) {
        if (label[v] == 0) continue;
        const double frequency = 0.05 * (1 + (label[v] + subject) % 9);
        const double phase = 0.37 * label[v] + 1.3 * subject;
        for (int t = 0; t < kTimePoints; ++t)
            values[v + volume * t] = static_cast<float>(std::sin(frequency * t + phase) + 0.01 * ((v * 7 + t) % 5));
    }
    return series;
}

int RunPrepareDataRoot() {
    const std::string command = "'" PREPARE_DATA_ROOT_TOOL "' > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<unsigned char> BlockBytes(const std::vector<PBCONNPR>& pairs) {
    const auto* raw = reinterpret_cast<const unsigned char*>(pairs.data());
    return {raw, raw + pairs.size() * sizeof(PBCONNPR)};
}

}  // namespace

TEST(CausalConnectivityFile, TwoSubjectsOnTheDataRootGridReadBackEqual) {
    TempFolder root;
    setenv("VELMORAN_DATA_ROOT", root.Path().c_str(), 1);
    ASSERT_EQ(0, RunPrepareDataRoot());

    KVQ_NIFTI_IO io;
    nifti_image* labels = io.nifti_image_read(DataRootPath(R"(D:\ZQV\NormTemplate\WBA.nii)").string(), 1);
    ASSERT_NE(nullptr, labels);
    ASSERT_EQ(61 * 73 * 61, labels->nx * labels->ny * labels->nz);
    ImagePtr subjects[2] = {SyntheticSeries(*labels, 1), SyntheticSeries(*labels, 2)};

    KVQ_fMRIProcessing library;
    library.fMRIProcessingInitialize(kTimePoints);
    BAMASKPAR* regions = library.ObtainMaskInfo(labels, kBA);
    ASSERT_NE(nullptr, regions);

    // As the job does it: one library call per subject, its matrix handed straight to the writer.
    std::vector<PBCONNPR> computed[2];
    const auto file = CausalConnectivityPath(ModelAtlas::Brodmann, CausalKind::Synchronous);
    std::string error;
    const bool written = WriteCausalConnectivityFile(
        file, kBA, 2,
        [&](int s, std::string& why) -> const PBCONNPR* {
            PBCONNPR* matrix = nullptr;
            int n = 0;
            if (library.ObtainSynchCausalConn(subjects[s].get(), regions, &matrix, n) != 1 || n != kBA) {
                why = "subject " + std::to_string(s + 1) + " gave no matrix";
                return nullptr;
            }
            computed[s].assign(matrix, matrix + kBA * kBA);
            return matrix;
        },
        error);
    ASSERT_TRUE(written) << error;
    EXPECT_EQ(2u * 197568u, std::filesystem::file_size(file));

    int count = 0;
    ASSERT_TRUE(CountSubjects(file, CausalBlockBytes(kBA), count, error)) << error;
    EXPECT_EQ(2, count);
    for (int s = 0; s < 2; ++s) {
        std::vector<PBCONNPR> read;
        ASSERT_TRUE(ReadCausalConnectivity(file, kBA, SingleSubject(s + 1), read, error)) << error;
        EXPECT_EQ(BlockBytes(computed[s]), BlockBytes(read)) << "subject " << s + 1;
        // The diagonal: weight 0, no p value, distance 0.
        EXPECT_EQ(0.0f, read[5 * kBA + 5].fSynchWeight);
        EXPECT_EQ(100000.0f, read[5 * kBA + 5].fSynchP);
        EXPECT_EQ(0.0f, read[5 * kBA + 5].fDistance);
    }
    // The subjects differ and the library found connections, so the comparison means something.
    EXPECT_NE(BlockBytes(computed[0]), BlockBytes(computed[1]));
    int connections = 0;
    for (const PBCONNPR& pair : computed[0]) connections += pair.fSynchP != 100000.0f;
    EXPECT_GT(connections, 0);

    // A second run whose second subject fails (a series type the library refuses) stops the job:
    // the file of the first run stays byte for byte.
    const auto earlier = ReadFileBytes(file);
    subjects[1]->datatype = DT_UINT8_CODE;
    EXPECT_FALSE(WriteCausalConnectivityFile(
        file, kBA, 2,
        [&](int s, std::string& why) -> const PBCONNPR* {
            PBCONNPR* matrix = nullptr;
            int n = 0;
            if (library.ObtainSynchCausalConn(subjects[s].get(), regions, &matrix, n) != 1) {
                why = "subject " + std::to_string(s + 1) + " gave no matrix";
                return nullptr;
            }
            return matrix;
        },
        error));
    EXPECT_EQ("subject 2 gave no matrix", error);
    EXPECT_EQ(earlier, ReadFileBytes(file));
}
