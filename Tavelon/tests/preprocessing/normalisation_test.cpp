// Spatial normalisation with MAT files written by Debian's python3-scipy (scipy.io.savemat), the
// affine helpers and the hole filling.
#include "QZ_fMRIProcessing.h"
#include "preprocessing/normalisation_holes.h"
#include "support/python_reference.h"
#include "velmoran_common/message_sink.h"
#include "support/test_images.h"
#include "tavelon/KVQ_fMRIProcessing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {
constexpr int kNormNx = 7, kNormNy = 6, kNormNz = 5, kNormVoxels = kNormNx * kNormNy * kNormNz;

// A float32 source with an sform and distinct values (fractions included).
ImagePtr FloatSource() {
    ImagePtr source = MakeImage(kNormNx, kNormNy, kNormNz, 1, DT_FLOAT32_CODE, "/data/sub1/mean.nii");
    source->sform_code = 1;
    for (int v = 0; v < kNormVoxels; ++v) Voxels<float>(source)[v] = 0.25f * v + 1.0f;
    return source;
}
}  // namespace

class Normalisation : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("normalisation_test_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        processing.SetMessageSink(&sink);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Writes a MAT file with scipy.io.savemat; `variables` is a Python dict expression.
    std::string SaveMat(const std::string& name, const std::string& variables) {
        const fs::path path = WriteMatFileWithScipy(dir, name, variables);
        EXPECT_TRUE(fs::exists(path)) << "scipy.io.savemat failed for " << name;
        return path.string();
    }
    fs::path dir;
    RecordingSink sink;
    KVQ_fMRIProcessing processing;
};

TEST_F(Normalisation, IdentityAffineReturnsTheSourceUnchanged) {
    const std::string mat = SaveMat("mean_sn.mat", "{'Affine': np.eye(4)}");
    ImagePtr source = FloatSource();
    ImagePtr reference = MakeImage(kNormNx, kNormNy, kNormNz, 1, DT_INT16_CODE, "/data/sub1/rrWref.nii");
    nifti_image* out = processing.NImNormToIndiv(source.get(), reference.get(), mat);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->datatype, DT_FLOAT32_CODE);
    EXPECT_EQ(out->nx, kNormNx);
    for (int v = 0; v < kNormVoxels; ++v) ASSERT_EQ(static_cast<float*>(out->data)[v], Voxels<float>(source)[v]) << v;
    EXPECT_EQ(NameText(out->iname, out->iname_len), "/data/sub1/wmean.nii");
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(Normalisation, ShiftInTheAffineMovesTheImageByThatShift) {
    // Template voxel (i, j, k) -> subject voxel (i + 2, j + 1, k), 1-based on both sides; the
    // translation sits in the last column, row-major in numpy and column-major in the file.
    const std::string mat =
        SaveMat("shift_sn.mat", "{'Affine': np.array([[1.,0,0,2],[0,1,0,1],[0,0,1,0],[0,0,0,1]])}");
    ImagePtr source = FloatSource();
    ImagePtr reference = MakeImage(kNormNx, kNormNy, kNormNz, 1, DT_FLOAT32_CODE);
    nifti_image* out = processing.NImNormToIndiv(source.get(), reference.get(), mat);
    ASSERT_NE(out, nullptr);
    const float* values = static_cast<const float*>(out->data);
    for (int k = 0; k < kNormNz; ++k)
        for (int j = 0; j + 1 < kNormNy; ++j)
            for (int i = 0; i + 2 < kNormNx; ++i)
                ASSERT_EQ(values[(k * kNormNy + j + 1) * kNormNx + i + 2], Voxels<float>(source)[(k * kNormNy + j) * kNormNx + i]);

    // The other way: an int16 subject volume with an sform goes to the template grid through the
    // inverse, so the subject voxel (i + 2, j + 1, k) lands on template voxel (i, j, k).
    ImagePtr subject = MakeImage(kNormNx, kNormNy, kNormNz, 1, DT_INT16_CODE, "/data/sub1/c1.nii");
    subject->sform_code = 1;
    for (int v = 0; v < kNormVoxels; ++v) Voxels<int16_t>(subject)[v] = static_cast<int16_t>(3 * v - 100);
    ImagePtr templ = MakeImage(kNormNx, kNormNy, kNormNz, 1, DT_FLOAT32_CODE);
    nifti_image* back = processing.NImNormalizedSegMat(subject.get(), templ.get(), mat);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->datatype, DT_INT16_CODE);
    for (int k = 0; k < kNormNz; ++k)
        for (int j = 0; j + 1 < kNormNy; ++j)
            for (int i = 0; i + 2 < kNormNx; ++i)
                ASSERT_EQ(static_cast<int16_t*>(back->data)[(k * kNormNy + j) * kNormNx + i],
                          Voxels<int16_t>(subject)[(k * kNormNy + j + 1) * kNormNx + i + 2]);
    EXPECT_EQ(NameText(back->iname, back->iname_len), "/data/sub1/wc1.nii");
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(Normalisation, QuarterTurnCarriesEveryVoxelToItsRotatedPlace) {
    // 1-based: subject (x, y, z) = (ny + 1 - j, i, k) for template (i, j, k), a quarter turn about z.
    // The 3 x 3 block is not symmetric, so a transposed block would turn the other way. Every
    // voxel of the 6 x 7 x 5 subject grid is reached exactly once; nothing is filled.
    const std::string mat =
        SaveMat("turn_sn.mat", "{'Affine': np.array([[0.,-1,0,7],[1,0,0,0],[0,0,1,0],[0,0,0,1]])}");
    ImagePtr source = FloatSource();  // 7 x 6 x 5 template-space volume
    ImagePtr reference = MakeImage(kNormNy, kNormNx, kNormNz, 1, DT_FLOAT32_CODE);
    nifti_image* out = processing.NImNormToIndiv(source.get(), reference.get(), mat);
    ASSERT_NE(out, nullptr);
    const float* turned = static_cast<const float*>(out->data);
    for (int k = 0; k < kNormNz; ++k)
        for (int j = 0; j < kNormNy; ++j)
            for (int i = 0; i < kNormNx; ++i)
                ASSERT_EQ(turned[(k * kNormNx + i) * kNormNy + (kNormNy - 1 - j)], Voxels<float>(source)[(k * kNormNy + j) * kNormNx + i])
                    << i << " " << j << " " << k;

    // Back to the template grid through the inverse turn: the original volume again.
    ImagePtr subject = MakeImage(kNormNy, kNormNx, kNormNz, 1, DT_INT16_CODE);
    subject->sform_code = 1;
    for (int v = 0; v < kNormVoxels; ++v) Voxels<int16_t>(subject)[v] = static_cast<int16_t>(turned[v] * 4);
    ImagePtr templ = MakeImage(kNormNx, kNormNy, kNormNz, 1, DT_INT16_CODE);
    nifti_image* back = processing.NImNormalizedSegMat(subject.get(), templ.get(), mat);
    ASSERT_NE(back, nullptr);
    for (int v = 0; v < kNormVoxels; ++v)
        ASSERT_EQ(static_cast<int16_t*>(back->data)[v], static_cast<int16_t>(Voxels<float>(source)[v] * 4)) << v;
}

TEST_F(Normalisation, PreviousOutputHandedBackAsTheSourceGivesWhatACopyOfItGives) {
    // The output image is reused by every call; handed back as the next source it must be read
    // before it is renewed.
    const std::string mat =
        SaveMat("again_sn.mat", "{'Affine': np.array([[1.,0,0,1],[0,1,0,0],[0,0,1,0],[0,0,0,1]])}");
    ImagePtr source = FloatSource();
    ImagePtr reference = MakeImage(kNormNx, kNormNy, kNormNz, 1, DT_FLOAT32_CODE);
    reference->sform_code = 1;
    nifti_image* first = processing.NImNormToIndiv(source.get(), reference.get(), mat);
    ASSERT_NE(first, nullptr);
    nifti_image* copySlot = nullptr;
    ImagePtr copy(FullCopyInto(copySlot, first));
    KVQ_fMRIProcessing other;
    nifti_image* expected = other.NImNormToIndiv(copy.get(), reference.get(), mat);
    ASSERT_NE(expected, nullptr);
    nifti_image* again = processing.NImNormToIndiv(first, reference.get(), mat);
    ASSERT_NE(again, nullptr);
    for (int v = 0; v < kNormVoxels; ++v)
        ASSERT_EQ(static_cast<float*>(again->data)[v], static_cast<float*>(expected->data)[v]) << v;
    EXPECT_EQ(NameText(again->iname, again->iname_len), "/data/sub1/wwmean.nii");
}

TEST_F(Normalisation, EveryOtherVoxelMappedFillsTheRestAlongTheAxes) {
    // subject = 2 * template - 1 (1-based): template voxels 0, 1 land on subject voxels 0, 2.
    const std::string mat =
        SaveMat("scale_sn.mat", "{'Affine': np.array([[2.,0,0,-1],[0,2,0,-1],[0,0,2,-1],[0,0,0,1]])}");
    ImagePtr source = MakeImage(2, 2, 2, 1, DT_FLOAT32_CODE, "/data/sub1/z.nii");
    source->sform_code = 1;
    const float values[8] = {10.0f, 20.0f, 10.0f, 20.0f, 10.0f, 20.0f, 10.0f, 20.0f};  // varies along x only
    std::memcpy(source->data, values, sizeof values);
    ImagePtr reference = MakeImage(3, 3, 3, 1, DT_FLOAT32_CODE);
    nifti_image* out = processing.NImNormToIndiv(source.get(), reference.get(), mat);
    ASSERT_NE(out, nullptr);
    const float* v = static_cast<const float*>(out->data);
    auto at = [&](int i, int j, int k) { return v[(k * 3 + j) * 3 + i]; };
    EXPECT_EQ(at(0, 0, 0), 10.0f);
    EXPECT_EQ(at(2, 2, 2), 20.0f);
    // (1, 0, 0): 15 along x; its y and z lines hold no mapped voxel, so each gives its own value 0.
    EXPECT_NEAR(at(1, 0, 0), 15.0 / 3.0, 1e-5);
    // (0, 1, 0): 10 along y only.
    EXPECT_NEAR(at(0, 1, 0), 10.0 / 3.0, 1e-5);
}

TEST_F(Normalisation, InverseMappingLandsWholeVoxelsDespiteRoundingNoise) {
    // subject = 3 * template - 2 (1-based on both sides), so subject voxel s (0-based) lies at
    // template position s / 3: voxels 0..2 land on template voxel 0, 3..5 on 1, 6..8 on 2, and the
    // last of each three wins. The inverse of the scale is not exact in binary: subject voxel 6
    // comes out at 1.9999999999999996 and must still land on template voxel 2.
    const std::string mat =
        SaveMat("scale3_sn.mat", "{'Affine': np.array([[3.,0,0,-2],[0,3,0,-2],[0,0,3,-2],[0,0,0,1]])}");
    ImagePtr subject = MakeImage(9, 1, 1, 1, DT_INT16_CODE, "/data/sub1/c1.nii");
    subject->sform_code = 1;
    for (int s = 0; s < 9; ++s) Voxels<int16_t>(subject)[s] = static_cast<int16_t>(100 + s);
    ImagePtr templ = MakeImage(3, 1, 1, 1, DT_INT16_CODE);
    nifti_image* out = processing.NImNormalizedSegMat(subject.get(), templ.get(), mat);
    ASSERT_NE(out, nullptr);
    const int16_t expected[3] = {102, 105, 108};
    for (int t = 0; t < 3; ++t) EXPECT_EQ(static_cast<int16_t*>(out->data)[t], expected[t]) << t;
}

TEST_F(Normalisation, OutputCarriesTheTransformsOfTheGridItLiesOn) {
    // The output lies on the template's (or reference's) grid and carries that image's matrices, so
    // its transform codes are that image's too: a template without an sform (sto_xyz all zero) must
    // not give an output that claims one because the subject had one.
    const std::string mat = SaveMat("eye_sn.mat", "{'Affine': np.eye(4)}");
    ImagePtr subject = MakeImage(kNormNx, kNormNy, kNormNz, 1, DT_INT16_CODE, "/data/sub1/c1.nii");
    subject->sform_code = 2;
    subject->qform_code = 0;
    ImagePtr templ = MakeImage(kNormNx, kNormNy, kNormNz, 1, DT_INT16_CODE);
    templ->qform_code = 4;
    templ->sform_code = 0;
    for (int a = 0; a < 4; ++a) templ->qto_xyz[a][a] = 2.0f;
    nifti_image* out = processing.NImNormalizedSegMat(subject.get(), templ.get(), mat);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->qform_code, 4);
    EXPECT_EQ(out->sform_code, 0);
    EXPECT_EQ(out->qto_xyz[1][1], 2.0f);

    ImagePtr source = FloatSource();  // template space: sform code 1, no qform
    ImagePtr reference = MakeImage(kNormNx, kNormNy, kNormNz, 1, DT_FLOAT32_CODE);
    reference->qform_code = 1;
    reference->sform_code = 0;
    out = processing.NImNormToIndiv(source.get(), reference.get(), mat);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->qform_code, 1);
    EXPECT_EQ(out->sform_code, 0);
    EXPECT_EQ(out->datatype, DT_FLOAT32_CODE);
}

TEST_F(Normalisation, CoordinatePathMatchesTheMillimetreChainInNumpy) {
    // A subject volume with a qform goes through its qto_xyz, the fixed affine, Talairach to MNI (the
    // piecewise matrices inverted by numpy) and the template's qto_ijk; every template voxel that a
    // subject voxel reached holds the last such voxel's value. Both halves of the piecewise mapping
    // are crossed (Talairach z from about -14 to 11 mm).
    constexpr int kSource = 8, kTemplate = 20;
    ImagePtr subject = MakeImage(kSource, kSource, kSource, 1, DT_INT16_CODE, "/data/sub1/anat.nii");
    subject->qform_code = 1;
    const float toXyz[4][4] = {{3, 0.2f, 0, -12}, {0, 3, 0, -9}, {0.1f, 0, 3, 20}, {0, 0, 0, 1}};
    const float toIjk[4][4] = {{0.5f, 0, 0, 10.37f}, {0, 0.5f, 0, 10.37f}, {0, 0, 0.5f, 10.37f}, {0, 0, 0, 1}};
    std::memcpy(subject->qto_xyz, toXyz, sizeof toXyz);
    for (int v = 0; v < kSource * kSource * kSource; ++v) Voxels<int16_t>(subject)[v] = static_cast<int16_t>(v + 1);
    ImagePtr templ = MakeImage(kTemplate, kTemplate, kTemplate, 1, DT_INT16_CODE);
    templ->qform_code = 4;
    std::memcpy(templ->qto_ijk, toIjk, sizeof toIjk);

    std::vector<double> input = {kSource, kTemplate};
    for (const auto* m : {&toXyz, &toIjk})
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) input.push_back((*m)[r][c]);
    const std::vector<double> reference = RunPythonReference(
    "import sys, numpy as np\n"
    "a = np.fromfile(sys.argv[1])\n"
    "sn, tn = int(a[0]), int(a[1])\n"
    "src_xyz = a[2:18].reshape(4, 4); tpl_ijk = a[18:34].reshape(4, 4)\n"
    "F = np.array([[1.067, -0.123, 0.141, -7.722], [0.08, 1.041, 0.066, 5.103], [-0.145, -0.096, 1.207, -38.163], [0, 0, 0, 1]])\n"
    "up = np.array([[0.99, 0, 0, 0], [0, 0.9688, 0.046, 0], [0, -0.0485, 0.9189, 0], [0, 0, 0, 1]])\n"
    "lo = np.array([[0.99, 0, 0, 0], [0, 0.9688, 0.042, 0], [0, -0.0485, 0.839, 0], [0, 0, 0, 1]])\n"
    "out = np.full(tn ** 3, np.nan); closest = 1.0\n"
    "for k in range(sn):\n"
    "    for j in range(sn):\n"
    "        for i in range(sn):\n"
    "            tal = F @ (src_xyz @ [i, j, k, 1])\n"
    "            mni = np.linalg.inv(up if tal[2] > 0 else lo) @ tal\n"
    "            t = (tpl_ijk @ mni)[:3]\n"
    "            idx = np.floor(t).astype(int)\n"
    "            if np.all(idx >= 0) and np.all(idx < tn):\n"
    "                closest = min(closest, np.min(np.abs(t - np.round(t))))\n"
    "                out[(idx[2] * tn + idx[1]) * tn + idx[0]] = (k * sn + j) * sn + i + 1\n"
    "np.concatenate([[closest], out]).tofile(sys.argv[2])\n",
        input);
    ASSERT_EQ(reference.size(), 1u + kTemplate * kTemplate * kTemplate);
    // Float arithmetic is good to about 1e-5 voxel here; no position may lie closer to a border.
    ASSERT_GT(reference[0], 1e-4) << "a mapped position lies too close to a voxel border";

    nifti_image* out = processing.NImNormalizedSegMat(subject.get(), templ.get(), (dir / "unused_sn.mat").string());
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->nx, kTemplate);
    int mapped = 0;
    for (int v = 0; v < kTemplate * kTemplate * kTemplate; ++v) {
        if (std::isnan(reference[1 + v])) continue;
        ++mapped;
        ASSERT_EQ(static_cast<int16_t*>(out->data)[v], reference[1 + v]) << v;
    }
    EXPECT_GT(mapped, 100);
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(Normalisation, OutputKeepsTheSourceScalingAndNamesItWithW) {
    // The output holds the source's stored values, so both its slope and its intercept are the
    // source's, whatever the template's are.
    const std::string mat = SaveMat("eye2_sn.mat", "{'Affine': np.eye(4)}");
    ImagePtr templ = MakeImage(kNormNx, kNormNy, kNormNz, 1, DT_INT16_CODE);
    templ->scl_slope = 3.0f;
    templ->scl_inter = 5.0f;
    struct Case {
        const char* fname;
        const char* iname;
        int nifti_type;
        const char* expectedF;
        const char* expectedI;
    };
    const Case cases[] = {
        {"C:\\data\\sub1\\mean.nii", "C:\\data\\sub1\\mean.nii", 1, "C:\\data\\sub1\\wmean.nii",
         "C:\\data\\sub1\\wmean.nii"},
        {"/data/sub1/c1.hdr", "/data/sub1/c1.img", 2, "/data/sub1/wc1.hdr", "/data/sub1/wc1.img"},
        {"mean.nii", "mean.nii", 1, "wmean.nii", "wmean.nii"},
    };
    for (const Case& c : cases) {
        ImagePtr subject = MakeImage(kNormNx, kNormNy, kNormNz, 1, DT_INT16_CODE);
        SetNiftiNames(subject.get(), Utf8ToUtf16(c.fname), Utf8ToUtf16(c.iname));
        subject->nifti_type = c.nifti_type;
        subject->sform_code = 1;
        subject->scl_slope = 0.5f;
        subject->scl_inter = 0.0f;
        nifti_image* out = processing.NImNormalizedSegMat(subject.get(), templ.get(), mat);
        ASSERT_NE(out, nullptr) << c.iname;
        EXPECT_EQ(out->scl_slope, 0.5f) << c.iname;
        EXPECT_EQ(out->scl_inter, 0.0f) << c.iname;
        EXPECT_EQ(NameText(out->fname, out->fname_len), c.expectedF);
        EXPECT_EQ(NameText(out->iname, out->iname_len), c.expectedI);
    }
}

TEST(HoleFilling, MeanOfThreeInterpolationsWithFractionsKeptInFloat) {
    struct Case {
        float low, high;
        float expectedFloat;
        int16_t expectedInt16;
    };
    const Case cases[] = {{10, 20, 15.0f, 14 /* 14.9999993 truncated */}, {10, 11, 10.5f, 10}, {-10, -11, -10.5f, -10}, {0.25f, 0.5f, 0.375f, 0}};
    const int centre = 13;
    const int neighbours[6] = {12, 14, 10, 16, 4, 22};  // -x, +x, -y, +y, -z, +z of the centre of 3 x 3 x 3
    for (const Case& c : cases) {
        std::vector<uint8_t> flags(27, 0);
        std::vector<float> floats(27, 0.0f);
        std::vector<int16_t> shorts(27, 0);
        for (int n = 0; n < 6; ++n) {
            flags[neighbours[n]] = 1;
            floats[neighbours[n]] = n % 2 == 0 ? c.low : c.high;
            shorts[neighbours[n]] = static_cast<int16_t>(n % 2 == 0 ? c.low : c.high);
        }
        FillUnmappedVoxels(floats.data(), flags.data(), 3, 3, 3);
        EXPECT_NEAR(floats[centre], c.expectedFloat, 1e-5) << c.low;
        if (c.low == std::floor(c.low)) {
            FillUnmappedVoxels(shorts.data(), flags.data(), 3, 3, 3);
            EXPECT_EQ(shorts[centre], c.expectedInt16) << c.low;
        }
        // A corner has no mapped voxel on any of its three lines: 0.
        EXPECT_EQ(floats[0], 0.0f);
        // Mapped voxels keep their values.
        EXPECT_EQ(floats[neighbours[1]], c.high);
    }
}

TEST(HoleFilling, ScatteredVoxelsOnAnUnevenGridMatchAnOutwardSearchInNumpy) {
    // 6 x 4 x 3 with about two voxels in five mapped: every axis has its own extent and stride, and
    // holes at the ends of lines, between mapped voxels and on lines with none are all present. The
    // reference searches outward from every hole as the method is written.
    constexpr int nx = 6, ny = 4, nz = 3, n = nx * ny * nz;
    std::vector<double> input = {nx, ny, nz};
    std::vector<float> floats(n);
    std::vector<int16_t> shorts(n);
    std::vector<uint8_t> flags(n);
    uint32_t state = 12345;
    auto next = [&] { return (state = state * 1103515245u + 12345u) >> 16; };
    for (int v = 0; v < n; ++v) {
        flags[v] = next() % 5 < 2;
        shorts[v] = flags[v] ? static_cast<int16_t>(static_cast<int>(next() % 2001) - 1000) : 0;
    }
    for (int v = 0; v < n; ++v) floats[v] = shorts[v] * 0.37f;
    for (const bool asInt16 : {false, true}) {
        std::vector<double> in = input;
        for (int v = 0; v < n; ++v) in.push_back(asInt16 ? shorts[v] : floats[v]);
        for (int v = 0; v < n; ++v) in.push_back(flags[v]);
        const std::vector<double> reference = RunPythonReference(
    "import sys, numpy as np\n"
    "a = np.fromfile(sys.argv[1])\n"
    "nx, ny, nz = int(a[0]), int(a[1]), int(a[2])\n"
    "n = nx * ny * nz\n"
    "v = a[3:3 + n].astype(np.float32).astype(float).reshape(nz, ny, nx)\n"
    "f = a[3 + n:3 + 2 * n].reshape(nz, ny, nx) > 0\n"
    "v[~f] = 0.0\n"
    "out = v.copy()\n"
    "def axis(line, flags, p):\n"
    "    x2 = next((q for q in range(p, len(line)) if flags[q]), p)\n"
    "    x1 = next((q for q in range(p, -1, -1) if flags[q]), p)\n"
    "    return line[x1] + (p - x1) * (line[x2] - line[x1]) / (x2 - x1 + 1e-7)\n"
    "for z in range(nz):\n"
    "    for y in range(ny):\n"
    "        for x in range(nx):\n"
    "            if f[z, y, x]: continue\n"
    "            out[z, y, x] = (axis(v[z, y, :], f[z, y, :], x) + axis(v[z, :, x], f[z, :, x], y) + axis(v[:, y, x], f[:, y, x], z)) / 3\n"
    "out.ravel().tofile(sys.argv[2])\n",
            in);
        ASSERT_EQ(reference.size(), static_cast<size_t>(n));
        if (asInt16) {
            std::vector<int16_t> values = shorts;
            FillUnmappedVoxels(values.data(), flags.data(), nx, ny, nz);
            for (int v = 0; v < n; ++v) ASSERT_EQ(values[v], std::trunc(reference[v])) << v;
        } else {
            std::vector<float> values = floats;
            FillUnmappedVoxels(values.data(), flags.data(), nx, ny, nz);
            for (int v = 0; v < n; ++v) ASSERT_NEAR(values[v], reference[v], 1e-3) << v;
        }
    }
}

TEST_F(Normalisation, FaultyMatFilesGiveOneMessageAndNoImage) {
    struct Case {
        std::string name;
        std::string variables;  // empty: no file
    };
    const Case cases[] = {
        {"absent_sn.mat", ""},
        {"other_sn.mat", "{'Other': np.eye(4)}"},
        {"three_sn.mat", "{'Affine': np.eye(3)}"},
        {"text_sn.mat", "{'Affine': 'not a matrix'}"},
    };
    ImagePtr source = FloatSource();
    ImagePtr reference = MakeImage(kNormNx, kNormNy, kNormNz, 1, DT_FLOAT32_CODE);
    for (const Case& c : cases) {
        const std::string path = c.variables.empty() ? (dir / c.name).string() : SaveMat(c.name, c.variables);
        sink.messages.clear();
        EXPECT_EQ(processing.NImNormToIndiv(source.get(), reference.get(), path), nullptr) << c.name;
        ASSERT_EQ(sink.messages.size(), 1u) << c.name;
        if (c.variables.empty()) {
            EXPECT_EQ(sink.messages[0], "Opening matfile failed");
        }
    }
    // A singular Affine cannot take a subject volume to the template.
    const std::string singular = SaveMat("zero_sn.mat", "{'Affine': np.zeros((4, 4))}");
    ImagePtr subject = MakeImage(kNormNx, kNormNy, kNormNz, 1, DT_INT16_CODE);
    subject->sform_code = 1;
    sink.messages.clear();
    EXPECT_EQ(processing.NImNormalizedSegMat(subject.get(), reference.get(), singular), nullptr);
    EXPECT_EQ(sink.messages.size(), 1u);
}

TEST_F(Normalisation, PathsThatNeedNoMatFileDoNotReadOne) {
    const std::string absent = (dir / "absent_sn.mat").string();
    // Coordinate path of the subject-to-template mapping: fixed affine and Talairach to MNI only.
    ImagePtr subject = MakeImage(kNormNx, kNormNy, kNormNz, 1, DT_INT16_CODE);
    subject->qform_code = 1;
    for (int a = 0; a < 4; ++a) subject->qto_xyz[a][a] = 1.0f;
    ImagePtr templ = MakeImage(kNormNx, kNormNy, kNormNz, 1, DT_INT16_CODE);
    for (int a = 0; a < 4; ++a) templ->qto_ijk[a][a] = 1.0f;
    EXPECT_NE(processing.NImNormalizedSegMat(subject.get(), templ.get(), absent), nullptr);
    // A source of the wrong datatype is refused before the file is looked at.
    ImagePtr shorts = MakeImage(kNormNx, kNormNy, kNormNz, 1, DT_INT16_CODE);
    shorts->sform_code = 1;
    EXPECT_EQ(processing.NImNormToIndiv(shorts.get(), templ.get(), absent), nullptr);
    ImagePtr floats = FloatSource();
    EXPECT_EQ(processing.NImNormalizedSegMat(floats.get(), templ.get(), absent), nullptr);
    for (const std::string& m : sink.messages) EXPECT_NE(m, "Opening matfile failed");
    EXPECT_EQ(sink.messages.size(), 2u);
}

TEST(NormalisationAffine, TalairachToMniAndInverseMatchReferences) {
    struct Case {
        float in[3];
        float out[3];
    };
    const Case cases[] = {{{10, 20, 30}, {10.101f, 19.046f, 33.653f}},
                          {{10, 20, -30}, {10.101f, 22.139f, -34.477f}},
                          {{0, 0, 0}, {0, 0, 0}}};
    for (const Case& c : cases) {
        float out[3];
        EXPECT_EQ(QZ_fMRIProcessing::TalairachToMni(c.in, out), 0);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.out[i], 1e-3) << c.in[2] << " " << i;
    }
    const std::vector<double> m = {1.2, -0.1, 0.3, 4.0, 0.2, 0.9, -0.05, -7.5, -0.3, 0.1, 1.1, 12.0, 0, 0, 0, 1};
    const std::vector<double> inverse =
        RunPythonReference("import sys, numpy as np\nnp.linalg.inv(np.fromfile(sys.argv[1]).reshape(4, 4)).tofile(sys.argv[2])\n", m);
    ASSERT_EQ(inverse.size(), 16u);
    const auto got = QZ_fMRIProcessing::InvertAffine4x4(
        static_cast<float>(m[0]), static_cast<float>(m[1]), static_cast<float>(m[2]), static_cast<float>(m[3]),
        static_cast<float>(m[4]), static_cast<float>(m[5]), static_cast<float>(m[6]), static_cast<float>(m[7]),
        static_cast<float>(m[8]), static_cast<float>(m[9]), static_cast<float>(m[10]), static_cast<float>(m[11]), 9, 9, 9, 9);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i / 4][i % 4], inverse[i], 1e-5) << i;
    const auto singular = QZ_fMRIProcessing::InvertAffine4x4(1, 2, 3, 0, 2, 4, 6, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    for (const auto& row : singular)
        for (float v : row) EXPECT_EQ(v, 0.0f);
}

namespace {

// The value of voxel v of an image: stored x slope + intercept, NIfTI's rule.
double ValueAt(const nifti_image* image, int v) {
    const bool scaled = std::isfinite(image->scl_slope) && image->scl_slope != 0.0f;
    const double slope = scaled ? image->scl_slope : 1.0, intercept = scaled ? image->scl_inter : 0.0;
    const double stored = image->datatype == DT_FLOAT32_CODE ? static_cast<const float*>(image->data)[v]
                                                             : static_cast<const int16_t*>(image->data)[v];
    return stored * slope + intercept;
}

struct ScaledNormCase {
    const char* name;
    int datatype;             // the source's stored type (float32: NImNormToIndiv, int16: NImNormalizedSegMat)
    double (*value)(int v);   // the source's values
    float slope, intercept;   // the scale they are stored with
    double allowed;           // the difference allowed: 0 for floats; for int16, where holes are filled
                              // and rounded toward zero, one step of each output's storage
};

void PrintTo(const ScaledNormCase& c, std::ostream* os) { *os << c.name; }

}  // namespace

class ScaledNormalisation : public Normalisation, public ::testing::WithParamInterface<ScaledNormCase> {};

// A source stored with a scale gives, read with the output's scale, the values the same source
// stored unscaled gives: mapped voxels, filled holes and the voxels no source line reaches (0). Of a
// source whose values all lie above 0, the voxels that read as 0 unscaled are such voxels, and they
// read as exactly 0 scaled too.
TEST_P(ScaledNormalisation, GivesTheValuesOfTheUnscaledSource) {
    const ScaledNormCase& c = GetParam();
    const std::string mat =
        SaveMat("scaled_sn.mat", "{'Affine': np.array([[1.,0,0,2],[0,1,0,1],[0,0,1,0],[0,0,0,1]])}");
    const bool toSubject = c.datatype == DT_FLOAT32_CODE;
    ImagePtr plain = MakeImage(kNormNx, kNormNy, kNormNz, 1, c.datatype, "/data/sub1/plain.nii");
    ImagePtr scaled = MakeImage(kNormNx, kNormNy, kNormNz, 1, c.datatype, "/data/sub1/scaled.nii");
    plain->sform_code = scaled->sform_code = 1;
    scaled->scl_slope = c.slope;
    scaled->scl_inter = c.intercept;
    for (int v = 0; v < kNormVoxels; ++v) {
        const double stored = (c.value(v) - c.intercept) / c.slope;
        if (toSubject) {
            Voxels<float>(plain)[v] = static_cast<float>(c.value(v));
            Voxels<float>(scaled)[v] = static_cast<float>(stored);
        } else {
            Voxels<int16_t>(plain)[v] = static_cast<int16_t>(c.value(v));
            Voxels<int16_t>(scaled)[v] = static_cast<int16_t>(std::lround(stored));
            ASSERT_EQ(stored, std::round(stored)) << "the case's values are not whole steps";
        }
    }
    ImagePtr grid = MakeImage(kNormNx, kNormNy, kNormNz, 1, DT_FLOAT32_CODE);
    KVQ_fMRIProcessing other;
    nifti_image* want = toSubject ? other.NImNormToIndiv(plain.get(), grid.get(), mat)
                                  : other.NImNormalizedSegMat(plain.get(), grid.get(), mat);
    nifti_image* got = toSubject ? processing.NImNormToIndiv(scaled.get(), grid.get(), mat)
                                 : processing.NImNormalizedSegMat(scaled.get(), grid.get(), mat);
    ASSERT_TRUE(want && got);
    EXPECT_EQ(c.datatype, got->datatype);
    if (toSubject) {  // a float output holds values
        EXPECT_TRUE(got->scl_slope == 0.0f || got->scl_slope == 1.0f) << got->scl_slope;
        EXPECT_EQ(0.0f, got->scl_inter);
    }
    const bool valuesAboveZero = c.value(0) > 0.0;  // every case's values rise with v
    int zeros = 0;
    for (int v = 0; v < kNormVoxels; ++v) {
        ASSERT_NEAR(ValueAt(want, v), ValueAt(got, v), c.allowed) << v;
        if (valuesAboveZero && ValueAt(want, v) == 0.0) {
            EXPECT_EQ(0.0, ValueAt(got, v)) << v;
        }
        zeros += ValueAt(want, v) == 0.0;
    }
    EXPECT_GT(zeros, 0) << "no voxel lies where no source line reaches: the case tests little";
}

INSTANTIATE_TEST_SUITE_P(
    StoredScales, ScaledNormalisation,
    ::testing::Values(
        ScaledNormCase{"float32_slope_intercept", DT_FLOAT32_CODE, [](int v) { return 0.25 * v + 1.0; }, 2.0f, 10.0f,
                       1e-5},
        ScaledNormCase{"int16_intercept", DT_INT16_CODE, [](int v) { return 3.0 * v - 100.0; }, 1.0f, 1000.0f, 1.0},
        ScaledNormCase{"int16_slope", DT_INT16_CODE, [](int v) { return 4.0 * v - 100.0; }, 0.5f, 0.0f, 1.5},
        // 0 is 48000 steps below the stored numbers: stored again with the largest value / 32767.
        ScaledNormCase{"int16_zero_beyond_its_range", DT_INT16_CODE, [](int v) { return 3000.0 + v; }, 0.0625f,
                       3000.0f, 1.0 + 3210.0 / 32767},
        // 0 would be stored 50.5, between two numbers: stored again with the largest value (419) / 32767.
        ScaledNormCase{"int16_zero_between_two_numbers", DT_INT16_CODE, [](int v) { return 2.0 * v + 1.0; }, 2.0f,
                       -101.0f, 1.0 + 419.0 / 32767}),
    [](const ::testing::TestParamInfo<ScaledNormCase>& info) { return std::string(info.param.name); });
