// Grey-matter-weighted motion regression, Jacobi eigen-decomposition and the principal-component
// regression.
#include "QZ_fMRIProcessing.h"
#include "regression_fixture.h"
#include "support/python_reference.h"
#include "velmoran_common/message_sink.h"
#include "tavelon/KVQ_fMRIProcessing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>

namespace {
constexpr int kMotionNt = 30;
}

TEST(MotionRegression, WeightedSeriesLinearInMotionIsRemovedWithItsIntercept) {
    // g * y = 10 + 3 m0 - 2 m4 for every grey voxel: the fit finds (10, 3, 0, 0, 0, -2, 0) and the
    // removal leaves 0. The grey map is uint8 with slope 0 ("unscaled") and the volume int16, read as
    // int16 (not as float32).
    QZ_fMRIProcessing processing;
    RecordingSink sink;
    processing.SetMessageSink(&sink);
    ImagePtr gray = MakeImage(4, 3, 2, 1, DT_UINT8_CODE);
    gray->scl_slope = 0.0f;
    for (int v = 0; v < 24; ++v) Voxels<uint8_t>(gray)[v] = static_cast<uint8_t>(v % 3);  // 0: outside
    std::vector<MOTIONPAR> motion(kMotionNt);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> step(-4, 4);
    std::vector<ImagePtr> volumes;
    for (int t = 0; t < kMotionNt; ++t) {
        for (int i = 0; i < 6; ++i) motion[t].dbValue[i] = step(rng);
        ImagePtr volume = MakeImage(4, 3, 2, 1, DT_INT16_CODE, "/data/sub1/rest_0001.nii");
        for (int v = 0; v < 24; ++v) {
            const int g = v % 3;
            // y = (10 + 3 m0 - 2 m4) * 2 / g is whole for g = 1, 2 with the whole-number motion above.
            const double weighted = 10 + 3 * motion[t].dbValue[0] - 2 * motion[t].dbValue[4];
            Voxels<int16_t>(volume)[v] = g == 0 ? 500 : static_cast<int16_t>(weighted * 2 / g);
        }
        volumes.push_back(std::move(volume));
    }
    REGRESSPAR* par = nullptr;
    for (int t = 0; t < kMotionNt; ++t)
        processing.ObtainGrayRegressCoef(volumes[t].get(), nullptr, gray.get(), t, kMotionNt, motion.data(), &par);
    ASSERT_NE(par, nullptr);
    const double expected[7] = {20, 6, 0, 0, 0, -4, 0};  // g * y with g = 1 or 2 times 2 / g: 2 * (10 + 3 m0 - 2 m4)
    for (int i = 0; i < 7; ++i) {
        EXPECT_NEAR(par[1].dbCoef[i], expected[i], 1e-8) << i;
        EXPECT_EQ(par[0].dbCoef[i], 0.0) << i;  // g = 0: outside
    }
    nifti_image* out = processing.RegressOutMotionPar(volumes[5].get(), nullptr, gray.get(), 5, motion.data(), par);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->datatype, DT_FLOAT32_CODE);
    for (int v = 0; v < 24; ++v) EXPECT_NEAR(static_cast<float*>(out->data)[v], 0.0f, 1e-4) << v;
    EXPECT_EQ(NameText(out->iname, out->iname_len), "/data/sub1/Crest_0001.nii");
    EXPECT_TRUE(sink.messages.empty());

    // A float32 grey map needs the brain mask; without one the call is refused.
    ImagePtr floatGray = MakeImage(4, 3, 2, 1, DT_FLOAT32_CODE);
    EXPECT_EQ(processing.RegressOutMotionPar(volumes[0].get(), nullptr, floatGray.get(), 0, motion.data(), par), nullptr);
    EXPECT_EQ(sink.messages.size(), 1u);
}

TEST(MotionRegression, PreviousOutputHandedBackIsReadBeforeItIsCleared) {
    // y = 10 + 3 m0 with g = 1 everywhere: the fit is (10, 3, 0, 0, 0, 0, 0). Volume 1 (m0 = -2) with
    // the motion of volume 0 (m0 = -3) leaves 3; that output handed back with the same motion leaves
    // 3 - (10 - 9) = 2 (reading it as cleared would give -1).
    QZ_fMRIProcessing processing;
    ImagePtr gray = MakeImage(2, 2, 1, 1, DT_UINT8_CODE);
    for (int v = 0; v < 4; ++v) Voxels<uint8_t>(gray)[v] = 1;
    std::vector<MOTIONPAR> motion(kMotionNt);
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> step(-4, 4);
    std::vector<ImagePtr> volumes;
    for (int t = 0; t < kMotionNt; ++t) {
        motion[t].dbValue[0] = t % 7 - 3;
        for (int i = 1; i < 6; ++i) motion[t].dbValue[i] = step(rng);
        volumes.push_back(MakeImage(2, 2, 1, 1, DT_INT16_CODE));
        for (int v = 0; v < 4; ++v) Voxels<int16_t>(volumes[t])[v] = static_cast<int16_t>(10 + 3 * motion[t].dbValue[0]);
    }
    REGRESSPAR* par = nullptr;
    for (int t = 0; t < kMotionNt; ++t)
        processing.ObtainGrayRegressCoef(volumes[t].get(), nullptr, gray.get(), t, kMotionNt, motion.data(), &par);
    nifti_image* first = processing.RegressOutMotionPar(volumes[1].get(), nullptr, gray.get(), 0, motion.data(), par);
    ASSERT_NE(first, nullptr);
    for (int v = 0; v < 4; ++v) ASSERT_NEAR(static_cast<float*>(first->data)[v], 3.0f, 1e-4) << v;
    nifti_image* second = processing.RegressOutMotionPar(first, nullptr, gray.get(), 0, motion.data(), par);
    ASSERT_NE(second, nullptr);
    for (int v = 0; v < 4; ++v) EXPECT_NEAR(static_cast<float*>(second->data)[v], 2.0f, 1e-4) << v;
}

TEST(JacobiEigen, PublishedSmallCases) {
    QZ_fMRIProcessing processing;
    double* values = nullptr;
    double* vectors = nullptr;
    int width = 0, height = 0, components = 0;

    const double diagonal[9] = {1, 0, 0, 0, 3, 0, 0, 0, 2};
    ASSERT_EQ(processing.JacobiEigen(diagonal, 3, 3, 60, 1e-7, &values, &vectors, &width, &height, &components), 1);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 3);
    EXPECT_EQ(components, 3);  // running shares 0.5, 0.833, 1.0
    const double expectedValues[3] = {3, 2, 1};
    const double expectedVectors[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0};  // columns (0,1,0), (0,0,1), (1,0,0)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(values[i], expectedValues[i]);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(vectors[i], expectedVectors[i]) << i;

    const double pair[4] = {2, 1, 1, 2};
    ASSERT_EQ(processing.JacobiEigen(pair, 2, 2, 60, 1e-7, &values, &vectors, &width, &height, &components), 1);
    EXPECT_NEAR(values[0], 3.0, 1e-12);
    EXPECT_NEAR(values[1], 1.0, 1e-12);
    EXPECT_EQ(components, 2);  // 3 / 4 does not exceed 0.95
    const double h = std::sqrt(0.5);
    // The rotation's guard constants (1e-13, 1e-12) leave the vectors about 2e-7 from exact.
    EXPECT_NEAR(std::fabs(vectors[0]), h, 1e-6);
    EXPECT_NEAR(vectors[0] * vectors[2], 0.5, 1e-6);    // column 0 is +-(h, h)
    EXPECT_NEAR(vectors[1] * vectors[3], -0.5, 1e-6);   // column 1 is +-(-h, h)

    const double rectangle[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(processing.JacobiEigen(rectangle, 3, 2, 60, 1e-7, &values, &vectors, &width, &height, &components), 0);
}

TEST(JacobiEigen, RandomCorrelationMatrixMatchesNumpy) {
    QZ_fMRIProcessing processing;
    std::mt19937 rng(11);
    std::normal_distribution<double> normal;
    double data[5][40];
    for (auto& row : data)
        for (double& v : row) v = normal(rng);
    for (int i = 0; i < 40; ++i) data[1][i] += 0.8 * data[0][i];
    std::vector<double> input(&data[0][0], &data[0][0] + 200);
    const std::vector<double> reference = RunPythonReference(
        "import sys, numpy as np\n"
        "x = np.fromfile(sys.argv[1]).reshape(5, 40)\n"
        "c = np.corrcoef(x); w = np.linalg.eigvalsh(c)[::-1]\n"
        "np.concatenate([c.ravel(), w]).tofile(sys.argv[2])\n",
        input);
    ASSERT_EQ(reference.size(), 30u);
    double* values = nullptr;
    double* vectors = nullptr;
    int width, height, components;
    processing.JacobiEigen(reference.data(), 5, 5, 60, 1e-7, &values, &vectors, &width, &height, &components);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(values[i], reference[25 + i], 1e-6) << i;
    // Each column is a unit eigenvector: C v = lambda v.
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) {
            double cv = 0.0;
            for (int a = 0; a < 5; ++a) cv += reference[i * 5 + a] * vectors[a * 5 + j];
            EXPECT_NEAR(cv, values[j] * vectors[i * 5 + j], 1e-6);
        }
}

TEST(PrincipalComponentRegression, OutputsFollowTheComponentCount) {
    // Voxel records with a set component count k and component values c, worked by hand. The system
    // is B (k x k): B[0][0] = 1, B[0][i] = B[i][0] = c_(i-1), B[i][j] = c_(i-1) c_(j-1), right-hand side
    // (y, c_0 y, ...). k = 1: B = [1], b0 = y, the output y - b0 = 0. k >= 2: row i of B is row 0
    // times c_(i-1) (a zero row for a component value of 0), det B = 0, and the voxel is written as
    // read. k = 0: no system, nothing subtracted. Outside the mask (byte 2 is not 1): 0. The voxels
    // written as read are told once a series (volume 0).
    struct Voxel {
        int16_t y;
        uint8_t mask;
        int count;
        double components[5];
        float expected;
    };
    const Voxel voxels[] = {
        {120, 1, 1, {0.7}, 0.0f},
        {130, 1, 2, {0.7, -0.4}, 130.0f},
        {140, 1, 0, {}, 140.0f},
        {150, 2, 1, {0.7}, 0.0f},
        {160, 1, 3, {0.7, -0.4, 0.2}, 160.0f},
        {170, 1, 5, {0.7, -0.4, 0.2, 1.5, -2.0}, 170.0f},
        {180, 1, 2, {0.0, 0.3}, 180.0f},
        {-90, 1, 4, {1e-3, 2e3, -0.5, 0.9}, -90.0f},
    };
    constexpr int n = static_cast<int>(std::size(voxels));
    QZ_fMRIProcessing processing;
    RecordingSink sink;
    processing.SetMessageSink(&sink);
    ImagePtr volume = MakeImage(n, 1, 1, 1, DT_INT16_CODE);
    ImagePtr mask = MakeImage(n, 1, 1, 1, DT_UINT8_CODE);
    ImagePtr map1 = MakeImage(n, 1, 1, 1, DT_FLOAT32_CODE);
    ImagePtr map2 = MakeImage(n, 1, 1, 1, DT_FLOAT32_CODE);
    REGRESSPAR records[n];
    double maskSum = 0.0;
    int maskCount = 0;
    for (int v = 0; v < n; ++v) {
        Voxels<int16_t>(volume)[v] = voxels[v].y;
        Voxels<uint8_t>(mask)[v] = voxels[v].mask;
        records[v].dbMatrix[1][0] = voxels[v].count;
        for (int f = 0; f < 5; ++f) records[v].dbCoef[f] = voxels[v].components[f];
        if (voxels[v].mask == 1) {
            maskSum += voxels[v].y;
            ++maskCount;
        }
    }
    MOTIONPAR motion[2];  // volumes 0 and 1
    nifti_image* out = processing.PCARegressOutCov(volume.get(), mask.get(), map1.get(), map2.get(), 0, motion, records);
    ASSERT_NE(out, nullptr);
    const float* result = static_cast<const float*>(out->data);
    for (int v = 0; v < n; ++v) EXPECT_EQ(result[v], voxels[v].expected) << "voxel " << v;
    EXPECT_NEAR(motion[0].dbValue[2], maskSum / (maskCount + 1e-7), 1e-9);  // mask mean over byte-1 voxels
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0],
              "No principal component could be removed in 6 voxels; they were written as read (a voxel's components "
              "are the same in every volume, so two or more leave its fit without a solution, and a voxel whose "
              "variables do not vary has none).");
    EXPECT_EQ(sink.severities[0], MessageSeverity::Information);  // a note on the fit, no failure of the volume
    ASSERT_NE(processing.PCARegressOutCov(volume.get(), mask.get(), map1.get(), map2.get(), 1, motion, records), nullptr);
    EXPECT_EQ(sink.messages.size(), 1u);
}

// One voxel written as read is told in the singular.
TEST(PrincipalComponentRegression, OneVoxelWrittenAsReadIsToldInTheSingular) {
    QZ_fMRIProcessing processing;
    RecordingSink sink;
    processing.SetMessageSink(&sink);
    ImagePtr volume = MakeImage(2, 1, 1, 1, DT_INT16_CODE);
    ImagePtr mask = MakeImage(2, 1, 1, 1, DT_UINT8_CODE);
    ImagePtr map1 = MakeImage(2, 1, 1, 1, DT_FLOAT32_CODE);
    ImagePtr map2 = MakeImage(2, 1, 1, 1, DT_FLOAT32_CODE);
    Voxels<int16_t>(volume)[0] = 50;
    Voxels<int16_t>(volume)[1] = 60;
    Voxels<uint8_t>(mask)[0] = Voxels<uint8_t>(mask)[1] = 1;
    REGRESSPAR records[2];
    records[0].dbMatrix[1][0] = 1;  // regressed: 0
    records[0].dbCoef[0] = 0.5;
    records[1].dbMatrix[1][0] = 2;  // written as read
    records[1].dbCoef[0] = 0.5;
    records[1].dbCoef[1] = 0.25;
    MOTIONPAR motion[1];
    nifti_image* out = processing.PCARegressOutCov(volume.get(), mask.get(), map1.get(), map2.get(), 0, motion, records);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(static_cast<const float*>(out->data)[0], 0.0f);
    EXPECT_EQ(static_cast<const float*>(out->data)[1], 60.0f);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0],
              "No principal component could be removed in 1 voxel; it was written as read (a voxel's components are "
              "the same in every volume, so two or more leave its fit without a solution, and a voxel whose "
              "variables do not vary has none).");
}

TEST(PrincipalComponentRegression, FitKeepsTheComponentsOfEachVoxelsCorrelationMatrix) {
    // Per voxel the correlation matrix of (m0, m1, mask mean, w y, c y) over the series; the count and
    // values of the components are checked against numpy's corrcoef and eigh.
    QZ_fMRIProcessing processing;
    RegressionSubject s(9);
    REGRESSPAR* par = nullptr;
    for (int t = 0; t < RegressionSubject::kNt; ++t) {
        ImagePtr volume = s.Volume(t);
        processing.CorrelationMatrix(volume.get(), s.mask.get(), s.wm.get(), s.csf.get(), t, RegressionSubject::kNt,
                                     s.motion.data(), &par);
    }
    ASSERT_NE(par, nullptr);
    int v = s.target + 1;
    while (Voxels<uint8_t>(s.mask)[v] != 1) ++v;
    ASSERT_EQ(Voxels<uint8_t>(s.mask)[v], 1);
    std::vector<double> input;
    for (int t = 0; t < RegressionSubject::kNt; ++t) {
        const double y = Voxels<int16_t>(s.series)[t * RegressionSubject::kVoxels + v];
        double sum = 0;
        int n = 0;
        for (int u = 0; u < RegressionSubject::kVoxels; ++u)
            if (Voxels<uint8_t>(s.mask)[u] == 1) {
                sum += Voxels<int16_t>(s.series)[t * RegressionSubject::kVoxels + u];
                ++n;
            }
        const double row[5] = {s.motion[t].dbValue[0], s.motion[t].dbValue[1], sum / (n + 1e-7),
                               Voxels<float>(s.wm)[v] * y, Voxels<float>(s.csf)[v] * y};
        input.insert(input.end(), row, row + 5);
    }
    const std::vector<double> reference = RunPythonReference(
        "import sys, numpy as np\n"
        "x = np.fromfile(sys.argv[1]).reshape(-1, 5).T\n"
        "w, V = np.linalg.eigh(np.corrcoef(x)); w = w[::-1]; V = V[:, ::-1]\n"
        "share = np.cumsum(np.abs(w)) / (np.abs(w).sum() + 1e-9)\n"
        "m = int(np.argmax(share > 0.95)) + 1\n"
        "np.array([m] + [abs(w[f] * V[f, f]) for f in range(5)]).tofile(sys.argv[2])\n",
        input);
    ASSERT_EQ(reference.size(), 6u);
    const int m = static_cast<int>(par[v].dbMatrix[1][0]);
    EXPECT_EQ(m, static_cast<int>(reference[0]));
    // w_f = (C V)[f][f] = lambda_f V[f][f], up to the eigenvector's sign.
    for (int f = 0; f < m; ++f) EXPECT_NEAR(std::fabs(par[v].dbCoef[f]), reference[1 + f], 1e-5) << f;
    EXPECT_EQ(par[0].dbMatrix[1][0], 0.0);  // voxel 0 is outside the mask
}
