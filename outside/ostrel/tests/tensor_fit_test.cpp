// ObtainTensorandFANIm on dipy's small_64D series against dipy's own LS fit, and the refusals of
// series it cannot fit.
#include "ostrel/KVQ_DTIProcessing.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "tensor_fit.h"

#include "velmoran_common/file_names.h"
#include "velmoran_common/message_sink.h"
#include "velmoran_common/nifti_image.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <unistd.h>

namespace {

class Recorded : public MessageSink {
public:
    void ShowMessage(const std::string& text, const std::string&, MessageSeverity) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

struct Gradient {
    float b = 0;
    float x = 0, y = 0, z = 0;
};

// The split series and dipy's reference, made once for all tests of this file.
class SmallSeries : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // One folder per process: the tests of this file may run as parallel processes.
        folder_ = new std::filesystem::path(std::filesystem::path(::testing::TempDir()) /
                                            ("ostrel_small_64D_" + std::to_string(::getpid())));
        std::filesystem::remove_all(*folder_);
        const std::string command = std::string(VELMORAN_PYTHON) + " '" + VELMORAN_TEST_DATA +
                                    "/dti/make_dwi_series.py' '" + folder_->string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        std::filesystem::remove_all(*folder_, ignored);
        delete folder_;
    }

    static std::vector<double> Reference(const std::string& name) {
        std::ifstream in(*folder_ / "reference" / name, std::ios::binary);
        std::vector<double> values;
        double v;
        while (in.read(reinterpret_cast<char*>(&v), sizeof v)) values.push_back(v);
        return values;
    }

    static std::vector<Gradient> Gradients() {
        std::ifstream in(*folder_ / "gradients.txt");
        std::vector<Gradient> gradients;
        Gradient g;
        while (in >> g.b >> g.x >> g.y >> g.z) gradients.push_back(g);
        return gradients;
    }

    // Feeds volumes [0, count) (skipping `skip`) to the fit, as the tensor command does.
    int FeedSeries(KVQ_DTIProcessing& dti, nifti_image** tensor, nifti_image** fa, int skip = -1) {
        const std::vector<Gradient> gradients = Gradients();
        const int n = static_cast<int>(gradients.size());
        std::vector<float> directions;
        for (const Gradient& g : gradients) directions.insert(directions.end(), {g.x, g.y, g.z});
        int result = 1;
        for (int k = 0; k < n; ++k) {
            if (k == skip) continue;
            nifti_image* volume = io_.nifti_image_read((*folder_ / ("dwi_" + std::to_string(k + 1) + ".hdr")).string(), 1);
            EXPECT_NE(volume, nullptr);
            result = dti.ObtainTensorandFANIm(directions.data(), 1, n - 1, k, k == n - 1 ? 1 : 0, volume, tensor, fa,
                                              gradients[k].b);
            io_.ReleaseImage(volume);
            if (result == 0) break;
        }
        return result;
    }

    static std::filesystem::path* folder_;
    KVQ_NIFTI_IO io_;
};
std::filesystem::path* SmallSeries::folder_ = nullptr;

TEST_F(SmallSeries, MatchesDipysLeastSquaresFit) {
    KVQ_DTIProcessing dti;
    Recorded messages;
    dti.SetMessageSink(&messages);
    nifti_image* tensor = nullptr;
    nifti_image* fa = nullptr;
    ASSERT_EQ(FeedSeries(dti, &tensor, &fa), 1);
    EXPECT_TRUE(messages.texts.empty());
    ASSERT_NE(tensor, nullptr);
    ASSERT_NE(fa, nullptr);

    const std::vector<double> refFa = Reference("fa.f64");
    const std::vector<double> refTensor = Reference("tensor.f64");
    const std::vector<double> refEvec = Reference("evec.f64");
    const int64_t voxels = 10 * 10 * 10;
    ASSERT_EQ(refFa.size(), static_cast<size_t>(voxels));
    EXPECT_EQ(fa->nx * fa->ny * fa->nz, voxels);
    EXPECT_EQ(tensor->nt, 6);
    EXPECT_EQ(tensor->datatype, DT_FLOAT32_CODE);
    EXPECT_EQ(Utf16ToUtf8(fa->fname, fa->fname_len), (*folder_ / "FA.nii").string());
    EXPECT_EQ(Utf16ToUtf8(tensor->fname, tensor->fname_len), (*folder_ / "Tensor.nii").string());

    const float* faValues = static_cast<const float*>(fa->data);
    const float* d = static_cast<const float*>(tensor->data);
    double largest = 0;
    for (double v : refTensor) largest = std::max(largest, std::abs(v));
    int anisotropic = 0;
    for (int64_t v = 0; v < voxels; ++v) {
        ASSERT_NEAR(faValues[v], refFa[v], 1e-5) << "voxel " << v;
        for (int c = 0; c < 6; ++c) ASSERT_NEAR(d[c * voxels + v], refTensor[c * voxels + v], 1e-5 * largest);
        if (refFa[v] <= 0.2) continue;
        ++anisotropic;
        Eigen::Matrix3d q;
        q << d[v], d[voxels + v], d[3 * voxels + v], d[voxels + v], d[2 * voxels + v], d[4 * voxels + v],
            d[3 * voxels + v], d[4 * voxels + v], d[5 * voxels + v];
        const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eigen(q);
        const Eigen::Vector3d principal = eigen.eigenvectors().col(2);
        const Eigen::Vector3d expected(refEvec[v], refEvec[voxels + v], refEvec[2 * voxels + v]);
        EXPECT_GT(std::abs(principal.dot(expected)), 0.9999) << "voxel " << v;
    }
    EXPECT_GT(anisotropic, 50);  // the series does hold oriented tissue
}

TEST_F(SmallSeries, AllCoresGiveTheSameBitsAsOneThread) {
    const std::vector<Gradient> gradients = Gradients();
    std::vector<std::vector<float>> signals;
    std::vector<ostrel::GradientVolume> volumes;
    for (size_t k = 0; k < gradients.size(); ++k) {
        nifti_image* volume = io_.nifti_image_read((*folder_ / ("dwi_" + std::to_string(k + 1) + ".hdr")).string(), 1);
        ASSERT_NE(volume, nullptr);
        const auto* values = static_cast<const int16_t*>(volume->data);
        signals.emplace_back(values, values + volume->nvox);
        io_.ReleaseImage(volume);
    }
    for (size_t k = 0; k < gradients.size(); ++k)
        volumes.push_back({signals[k].data(), gradients[k].b, {gradients[k].x, gradients[k].y, gradients[k].z}});
    const int64_t voxels = static_cast<int64_t>(signals[0].size());
    std::vector<float> tensorOne(6 * voxels), faOne(voxels), tensorAll(6 * voxels), faAll(voxels);
    std::string reason;
    ASSERT_TRUE(ostrel::FitTensorsLogLinear(volumes, voxels, tensorOne.data(), faOne.data(), reason, 1));
    ASSERT_TRUE(ostrel::FitTensorsLogLinear(volumes, voxels, tensorAll.data(), faAll.data(), reason, 8));
    EXPECT_EQ(tensorOne, tensorAll);
    EXPECT_EQ(faOne, faAll);
}

TEST_F(SmallSeries, AMissingVolumeRefusesTheSeriesWithOneMessage) {
    KVQ_DTIProcessing dti;
    Recorded messages;
    dti.SetMessageSink(&messages);
    nifti_image* tensor = reinterpret_cast<nifti_image*>(1);
    nifti_image* fa = reinterpret_cast<nifti_image*>(1);
    EXPECT_EQ(FeedSeries(dti, &tensor, &fa, 6), 0);
    EXPECT_EQ(tensor, nullptr);
    EXPECT_EQ(fa, nullptr);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find("volume 7 of 65"), std::string::npos) << messages.texts[0];
}

// Hand-worked: six directions and a b0 determine an isotropic tensor exactly; too few volumes or
// repeated directions cannot.
TEST(TensorFit, RecoversAKnownTensorAndRefusesTooFewDirections) {
    const double diffusivity = 0.7e-3, b = 1000, s0 = 1000;
    const std::vector<std::array<double, 3>> dirs = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                                     {0.7071067811865476, 0.7071067811865476, 0},
                                                     {0.7071067811865476, 0, 0.7071067811865476},
                                                     {0, 0.7071067811865476, 0.7071067811865476}};
    // D = diag(3, 1, 1) * diffusivity / ... : FA of eigenvalues (3d, d, d) is sqrt(0.5 * 8 / 11).
    const double l[3] = {3 * diffusivity, diffusivity, diffusivity};
    std::vector<std::vector<float>> signals;
    std::vector<ostrel::GradientVolume> volumes;
    for (const auto& g : dirs) {
        const double bj = (g[0] == 0 && g[1] == 0 && g[2] == 0) ? 0 : b;
        const double adc = l[0] * g[0] * g[0] + l[1] * g[1] * g[1] + l[2] * g[2] * g[2];
        signals.push_back({static_cast<float>(s0 * std::exp(-bj * adc))});
        volumes.push_back({nullptr, bj, g});
    }
    for (size_t j = 0; j < volumes.size(); ++j) volumes[j].signal = signals[j].data();
    float tensor[6], fa = 0;
    std::string reason;
    ASSERT_TRUE(ostrel::FitTensorsLogLinear(volumes, 1, tensor, &fa, reason));
    EXPECT_NEAR(tensor[ostrel::kDxx], l[0], 1e-8);
    EXPECT_NEAR(tensor[ostrel::kDyy], l[1], 1e-8);
    EXPECT_NEAR(tensor[ostrel::kDxy], 0, 1e-8);
    EXPECT_NEAR(fa, std::sqrt(0.5 * 8 / 11), 1e-5);

    volumes.pop_back();
    EXPECT_FALSE(ostrel::FitTensorsLogLinear(volumes, 1, tensor, &fa, reason));
    EXPECT_NE(reason.find("at least 7"), std::string::npos);
    volumes.push_back(volumes[1]);  // seven volumes, but one direction twice
    EXPECT_FALSE(ostrel::FitTensorsLogLinear(volumes, 1, tensor, &fa, reason));
    EXPECT_NE(reason.find("rank"), std::string::npos);
}

}  // namespace
