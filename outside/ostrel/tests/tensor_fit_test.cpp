// ObtainTensorandFANIm on dipy's small_64D series against dipy's own LS fit, and the refusals of
// series it cannot fit.
#include "ostrel/KVQ_DTIProcessing.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "dti/tensor_fit.h"

#include "velmoran_common/file_names.h"
#include "velmoran_common/message_sink.h"
#include "velmoran_common/nifti_image.h"
#include "shell_quoted.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <unistd.h>

namespace {

// Tests the diffusion tensor fit through ObtainTensorandFANIm, which takes a series one volume per
// call, and through FitTensorsLogLinear, which takes all volumes at once. For SmallSeries a Python
// script writes the volumes, gradients.txt and reference results into a folder per process; the
// fixture's helpers read them back, and FeedSeries passes the volumes in order and marks the last.
// The TensorFit tests need no folder: they build signals from a known tensor or solve the seven
// equations themselves. Recorded keeps the message texts so that the tests can count and read
// them.
class Recorded : public MessageSink {
public:
    void ShowMessage(const std::string& text, const std::string&, MessageSeverity) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// One line of gradients.txt: the b value, then the direction. Line k, counted from 0, belongs to
// the volume file dwi_(k+1).
struct Gradient {
    float b = 0;
    float x = 0, y = 0, z = 0;
};

// The split series and dipy's reference, made once for all tests of this file.
class SmallSeries : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, which is why the folder is a static member and
    // not part of each test's own object.
    static void SetUpTestSuite() {
        // One folder per process: the tests of this file may run as parallel processes.
        folder_ = new std::filesystem::path(std::filesystem::path(::testing::TempDir()) /
                                            ("ostrel_small_64D_" + std::to_string(::getpid())));
        // Clears what an earlier process with the same id may have left, so that old files cannot
        // pass for the script's output.
        std::filesystem::remove_all(*folder_);
        const std::string command = ShellQuoted(VELMORAN_PYTHON) + " " +
                                    ShellQuoted(VELMORAN_TEST_DATA "/dti/make_dwi_series.py") + " " +
                                    ShellQuoted(folder_->string());
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void TearDownTestSuite() {
        // The overload with an error code does not throw on a file system error, so a folder that
        // cannot be removed does not fail the suite.
        std::error_code ignored;
        std::filesystem::remove_all(*folder_, ignored);
        delete folder_;
    }

    // The files are plain doubles without a header. A missing file gives an empty vector, so
    // callers should check the size before they index.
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
        // The directions go in as one flat array x, y, z, x, y, z of the whole series, and the
        // same array is passed with each volume.
        std::vector<float> directions;
        for (const Gradient& g : gradients) directions.insert(directions.end(), {g.x, g.y, g.z});
        int result = 1;
        for (int k = 0; k < n; ++k) {
            // A skipped volume leaves a gap: the later ones keep their own index k, so the method
            // can notice that one is missing.
            if (k == skip) continue;
            nifti_image* volume = io_.nifti_image_read((*folder_ / ("dwi_" + std::to_string(k + 1) + ".hdr")).string(), 1);
            // Not an ASSERT, because that returns without a value and this function returns an
            // int.
            EXPECT_NE(volume, nullptr);
            result = dti.ObtainTensorandFANIm(directions.data(), 1, n - 1, k, k == n - 1 ? 1 : 0, volume, tensor, fa,
                                              gradients[k].b);
            // The volume is released straight after the call, so the method must have taken what
            // it needs from the voxels by the time it returns.
            io_.ReleaseImage(volume);
            // Stops at the first refusal, so a test that counts messages sees those up to that
            // call and none from later volumes.
            if (result == 0) break;
        }
        return result;
    }

    static std::filesystem::path* folder_;
    KVQ_NIFTI_IO io_;
};
// A static data member that is not inline needs this definition outside the class.
std::filesystem::path* SmallSeries::folder_ = nullptr;

TEST_F(SmallSeries, MatchesDipysLeastSquaresFit) {
    KVQ_DTIProcessing dti;
    Recorded messages;
    dti.SetMessageSink(&messages);
    nifti_image* tensor = nullptr;
    nifti_image* fa = nullptr;
    ASSERT_EQ(FeedSeries(dti, &tensor, &fa), 1);
    // A successful fit must not report anything.
    EXPECT_TRUE(messages.texts.empty());
    ASSERT_NE(tensor, nullptr);
    ASSERT_NE(fa, nullptr);

    const std::vector<double> refFa = Reference("fa.f64");
    const std::vector<double> refTensor = Reference("tensor.f64");
    const std::vector<double> refEvec = Reference("evec.f64");
    const int64_t voxels = 10 * 10 * 10;
    // The loop below indexes the reference by voxel, so a missing or short file has to stop the
    // test here.
    ASSERT_EQ(refFa.size(), static_cast<size_t>(voxels));
    EXPECT_EQ(fa->nx * fa->ny * fa->nz, voxels);
    EXPECT_EQ(tensor->nt, 6);
    EXPECT_EQ(tensor->datatype, DT_FLOAT32_CODE);
    // The image stores its name as UTF-16 with a length, hence the conversion. The results are
    // named after the folder of the input volumes.
    EXPECT_EQ(Utf16ToUtf8(fa->fname, fa->fname_len), (*folder_ / "FA.nii").string());
    EXPECT_EQ(Utf16ToUtf8(tensor->fname, tensor->fname_len), (*folder_ / "Tensor.nii").string());

    const float* faValues = static_cast<const float*>(fa->data);
    const float* d = static_cast<const float*>(tensor->data);
    // Tensor elements are far smaller than 1, so a fixed tolerance would hide real errors. It is
    // scaled by the largest element instead: a largest of 0.002 allows a difference of 2e-8.
    double largest = 0;
    for (double v : refTensor) largest = std::max(largest, std::abs(v));
    int anisotropic = 0;
    for (int64_t v = 0; v < voxels; ++v) {
        ASSERT_NEAR(faValues[v], refFa[v], 1e-5) << "voxel " << v;
        // Each element fills a whole volume before the next one starts, so element c of voxel v is
        // at c * voxels + v; element 3 of voxel 5 is at 3005.
        for (int c = 0; c < 6; ++c) ASSERT_NEAR(d[c * voxels + v], refTensor[c * voxels + v], 1e-5 * largest);
        // In a nearly isotropic voxel the eigenvalues lie close together and noise decides the
        // principal direction, so only clearly anisotropic voxels are compared.
        if (refFa[v] <= 0.2) continue;
        ++anisotropic;
        Eigen::Matrix3d q;
        // The six volumes hold the lower triangle row by row: xx, xy, yy, xz, yz, zz. The rows of
        // the symmetric matrix therefore come from volumes 0 1 3, 1 2 4 and 3 4 5.
        q << d[v], d[voxels + v], d[3 * voxels + v], d[voxels + v], d[2 * voxels + v], d[4 * voxels + v],
            d[3 * voxels + v], d[4 * voxels + v], d[5 * voxels + v];
        const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eigen(q);
        // Eigen sorts the eigenvalues in increasing order, so the last column belongs to the
        // largest one.
        const Eigen::Vector3d principal = eigen.eigenvectors().col(2);
        const Eigen::Vector3d expected(refEvec[v], refEvec[voxels + v], refEvec[2 * voxels + v]);
        // An eigenvector's sign is arbitrary, so v and -v must both pass. A cosine of 0.9999
        // allows an angle of about 0.8 degrees.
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
        // Reads the voxels as 16-bit integers and copies them into floats before the image, which
        // holds the data, is released.
        const auto* values = static_cast<const int16_t*>(volume->data);
        signals.emplace_back(values, values + volume->nvox);
        io_.ReleaseImage(volume);
    }
    for (size_t k = 0; k < gradients.size(); ++k)
        volumes.push_back({signals[k].data(), gradients[k].b, {gradients[k].x, gradients[k].y, gradients[k].z}});
    const int64_t voxels = static_cast<int64_t>(signals[0].size());
    // Six tensor elements and one FA value per voxel, with separate buffers for the two runs so
    // that they can be compared.
    std::vector<float> tensorOne(6 * voxels), faOne(voxels), tensorAll(6 * voxels), faAll(voxels);
    std::string reason;
    // The last argument is 1 here and 8 in the next call. The vectors are then compared without a
    // tolerance, so the result of a voxel must not depend on how the work is divided. A NaN would
    // fail too, since it does not equal itself.
    ASSERT_TRUE(ostrel::FitTensorsLogLinear(volumes, voxels, tensorOne.data(), faOne.data(), reason, 1));
    ASSERT_TRUE(ostrel::FitTensorsLogLinear(volumes, voxels, tensorAll.data(), faAll.data(), reason, 8));
    EXPECT_EQ(tensorOne, tensorAll);
    EXPECT_EQ(faOne, faAll);
}

TEST_F(SmallSeries, AMissingVolumeRefusesTheSeriesWithOneMessage) {
    KVQ_DTIProcessing dti;
    Recorded messages;
    dti.SetMessageSink(&messages);
    // Non-null markers that point to no image: the null checks below then show that the refusal
    // resets both outputs.
    nifti_image* tensor = reinterpret_cast<nifti_image*>(1);
    nifti_image* fa = reinterpret_cast<nifti_image*>(1);
    // Leaves out index 6. The message counts volumes from 1, so it has to name volume 7.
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
    // The zero direction stands for the volume without weighting. The three axes determine the
    // diagonal elements, and the three diagonals, of unit length with components 1/sqrt(2), add
    // one off-diagonal element each.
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
        // The diffusivity along g is g'Dg, which for a diagonal D is this sum. Along x it is
        // 0.0021, so the signal is 1000 exp(-2.1), about 122; along the xy diagonal it is 0.0014,
        // giving about 247.
        const double adc = l[0] * g[0] * g[0] + l[1] * g[1] * g[1] + l[2] * g[2] * g[2];
        signals.push_back({static_cast<float>(s0 * std::exp(-bj * adc))});
        volumes.push_back({nullptr, bj, g});
    }
    // A GradientVolume only points to its signal, so the pointers are set once signals has stopped
    // growing, and signals must outlive the fits.
    for (size_t j = 0; j < volumes.size(); ++j) volumes[j].signal = signals[j].data();
    float tensor[6], fa = 0;
    std::string reason;
    ASSERT_TRUE(ostrel::FitTensorsLogLinear(volumes, 1, tensor, &fa, reason));
    EXPECT_NEAR(tensor[ostrel::kDxx], l[0], 1e-8);
    EXPECT_NEAR(tensor[ostrel::kDyy], l[1], 1e-8);
    EXPECT_NEAR(tensor[ostrel::kDxy], 0, 1e-8);
    // The 8 is the sum of squared differences of 3, 1, 1 (4 + 0 + 4) and the 11 their sum of
    // squares (9 + 1 + 1), so FA is about 0.603 whatever the diffusivity.
    EXPECT_NEAR(fa, std::sqrt(0.5 * 8 / 11), 1e-5);

    // Drops the yz diagonal. Six equations remain for seven unknowns, the six elements and ln s0.
    volumes.pop_back();
    EXPECT_FALSE(ostrel::FitTensorsLogLinear(volumes, 1, tensor, &fa, reason));
    EXPECT_NE(reason.find("at least 7"), std::string::npos);
    // The count is enough again, but the repeated x direction adds no new equation and nothing
    // observes Dyz, so the refusal has to come from the rank and not from the number of volumes.
    volumes.push_back(volumes[1]);  // seven volumes, but one direction twice
    EXPECT_FALSE(ostrel::FitTensorsLogLinear(volumes, 1, tensor, &fa, reason));
    EXPECT_NE(reason.find("rank"), std::string::npos);
}

// Every integer and float type the NIfTI layer reads, each with a scaling that stores the same
// integer signals exactly: the tensor equals the one solved by hand from those signals (seven
// volumes determine the log-linear fit exactly), whatever the type. RGB holds no plain numbers.
TEST(TensorFit, EveryIntegerAndFloatTypeIsReadWithItsScaling) {
    const double r = 0.7071067811865476;
    const std::vector<std::array<double, 3>> dirs = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                                     {r, r, 0}, {r, 0, r}, {0, r, r}};
    const double signals[7] = {100, 31, 64, 70, 44, 47, 66};  // true values, integers
    const double b = 1000;
    // The hand solution: ln s0 - b g'Dg = ln s_j, seven equations in ln s0 and the six elements.
    Eigen::Matrix<double, 7, 7> a;
    Eigen::Matrix<double, 7, 1> y;
    for (int j = 0; j < 7; ++j) {
        const double bj = j == 0 ? 0 : b;
        const auto& g = dirs[static_cast<size_t>(j)];
        // Each off-diagonal element occurs twice in g'Dg, hence the factor 2. The columns follow
        // the order of the unknowns listed at the solution below.
        a.row(j) << 1, -bj * g[0] * g[0], -bj * 2 * g[0] * g[1], -bj * g[1] * g[1], -bj * 2 * g[0] * g[2],
            -bj * 2 * g[1] * g[2], -bj * g[2] * g[2];
        y(j) = std::log(signals[j]);
    }
    const Eigen::Matrix<double, 7, 1> solved = a.fullPivLu().solve(y);  // ln s0, Dxx, Dxy, Dyy, Dxz, Dyz, Dzz

    // A slope of 0 means that the stored numbers are the signals themselves, and inter is then
    // ignored.
    struct Case {
        int datatype;
        int bytes;
        float slope, inter;  // stored = (signal - inter) / slope, exact for every case
    };
    // The scalings keep every stored number inside its type, and some make it negative or
    // fractional: the signal 31 is stored as 31 - 60 = -29 in int8, as (31 + 3) / 0.25 = 136 in
    // int16 and as 15.5 in float64.
    const Case cases[] = {
        {DT_INT8_CODE, 1, 1.0f, 60.0f},    {DT_UINT8_CODE, 1, 0.5f, 0.0f},   {DT_INT16_CODE, 2, 0.25f, -3.0f},
        {DT_UINT16_CODE, 2, 0.5f, 0.0f},   {DT_INT32_CODE, 4, 0.0f, 0.0f},   {DT_UINT32_CODE, 4, 0.125f, 1.0f},
        {DT_INT64_CODE, 8, 1.0f, -1000.0f}, {DT_UINT64_CODE, 8, 0.0f, 0.0f}, {DT_FLOAT32_CODE, 4, 0.0f, 0.0f},
        {DT_FLOAT64_CODE, 8, 2.0f, 0.0f},
    };
    std::vector<float> directions;
    for (const auto& g : dirs) directions.insert(directions.end(), {float(g[0]), float(g[1]), float(g[2])});
    // Writes the number in the width and format of the given type. A type added to the table above
    // needs a case here too, or the voxel keeps the 0 it was allocated with.
    const auto store = [](int datatype, double value, void* to) {
        switch (datatype) {
            case DT_INT8_CODE: *static_cast<int8_t*>(to) = static_cast<int8_t>(value); break;
            case DT_UINT8_CODE: *static_cast<uint8_t*>(to) = static_cast<uint8_t>(value); break;
            case DT_INT16_CODE: *static_cast<int16_t*>(to) = static_cast<int16_t>(value); break;
            case DT_UINT16_CODE: *static_cast<uint16_t*>(to) = static_cast<uint16_t>(value); break;
            case DT_INT32_CODE: *static_cast<int32_t*>(to) = static_cast<int32_t>(value); break;
            case DT_UINT32_CODE: *static_cast<uint32_t*>(to) = static_cast<uint32_t>(value); break;
            case DT_INT64_CODE: *static_cast<int64_t*>(to) = static_cast<int64_t>(value); break;
            case DT_UINT64_CODE: *static_cast<uint64_t*>(to) = static_cast<uint64_t>(value); break;
            case DT_FLOAT32_CODE: *static_cast<float*>(to) = static_cast<float>(value); break;
            case DT_FLOAT64_CODE: *static_cast<double*>(to) = value; break;
        }
    };
    // Builds an image of a single voxel in memory, which the caller must free with FreeNiftiImage.
    const auto volumeOf = [](int datatype, int bytes, float slope, float inter) {
        auto* volume = new nifti_image();
        volume->ndim = volume->dim[0] = 3;
        volume->nx = volume->ny = volume->nz = volume->nt = 1;
        volume->dim[1] = volume->dim[2] = volume->dim[3] = volume->dim[4] = 1;
        volume->nvox = 1;
        volume->datatype = datatype;
        volume->nbyper = bytes;
        volume->scl_slope = slope;
        volume->scl_inter = inter;
        // Eight zeroed bytes are enough for the widest type in the table, so one size serves them
        // all.
        volume->data = std::calloc(1, 8);
        SetNiftiNames(volume, u"/dwi/dwi_1.nii", u"/dwi/dwi_1.nii");
        return volume;
    };
    // Each type gets its own object, so no volume of one series can be counted towards the next.
    for (const Case& c : cases) {
        KVQ_DTIProcessing dti;
        Recorded messages;
        dti.SetMessageSink(&messages);
        nifti_image* tensor = nullptr;
        nifti_image* fa = nullptr;
        for (int k = 0; k < 7; ++k) {
            nifti_image* volume = volumeOf(c.datatype, c.bytes, c.slope, c.inter);
            // Follows the rule for slope 0, which also avoids a division by zero in the next step.
            const double slope = c.slope == 0.0f ? 1.0 : c.slope, inter = c.slope == 0.0f ? 0.0 : c.inter;
            store(c.datatype, (signals[k] - inter) / slope, volume->data);
            ASSERT_EQ(1, dti.ObtainTensorandFANIm(directions.data(), 1, 6, k, k == 6 ? 1 : 0, volume, &tensor, &fa,
                                                  k == 0 ? 0.0f : static_cast<float>(b)))
                << c.datatype << ": " << (messages.texts.empty() ? "" : messages.texts.back());
            FreeNiftiImage(volume);
        }
        ASSERT_NE(tensor, nullptr) << c.datatype;
        const float* d = static_cast<const float*>(tensor->data);
        // Maps the order of the hand solution to the positions in the tensor image through the
        // named constants. The index e + 1 skips ln s0, the first unknown.
        const int order[6] = {ostrel::kDxx, ostrel::kDxy, ostrel::kDyy, ostrel::kDxz, ostrel::kDyz, ostrel::kDzz};
        for (int e = 0; e < 6; ++e) EXPECT_NEAR(d[order[e]], solved(e + 1), 1e-8) << c.datatype << " element " << e;
    }

    KVQ_DTIProcessing dti;
    Recorded messages;
    dti.SetMessageSink(&messages);
    nifti_image* tensor = nullptr;
    nifti_image* fa = nullptr;
    nifti_image* rgb = volumeOf(DT_RGB24_CODE, 3, 0.0f, 0.0f);
    // The refusal is expected at the first volume of the series, index 0, and not when the fit
    // would start; the message calls it volume 1.
    EXPECT_EQ(0, dti.ObtainTensorandFANIm(directions.data(), 1, 6, 0, 0, rgb, &tensor, &fa, 0.0f));
    FreeNiftiImage(rgb);
    ASSERT_EQ(1u, messages.texts.size());
    EXPECT_NE(std::string::npos, messages.texts[0].find("volume 1 has voxels of type 128, which hold no plain numbers"))
        << messages.texts[0];
}

}  // namespace
