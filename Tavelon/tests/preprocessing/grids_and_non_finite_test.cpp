// Masks and tissue maps on another grid are refused by every reader, and a voxel value that is not
// finite stays out of the mean signals and fits the other voxels depend on (against numpy).
#include "regression_fixture.h"
#include "support/python_reference.h"
#include "velmoran_common/message_sink.h"
#include "tavelon/KVQ_fMRIProcessing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {
constexpr int kGridNx = RegressionSubject::kNx, kGridNy = RegressionSubject::kNy, kGridNz = RegressionSubject::kNz;
constexpr int kGridNt = RegressionSubject::kNt;
constexpr int kGridVoxels = RegressionSubject::kVoxels;

// A copy of `image`'s values on a grid of nx x ny x nz (as many voxels or more).
ImagePtr Regridded(const ImagePtr& image, int nx, int ny, int nz) {
    // The whole source block is copied, so a grid with fewer voxels than the source would be
    // overrun. On a larger grid the voxels run on in memory order, and the tail keeps what
    // MakeImage put there.
    ImagePtr other = MakeImage(nx, ny, nz, 1, image->datatype);
    std::memcpy(other->data, image->data, static_cast<size_t>(NiftiDataBytes(image.get())));
    return other;
}

// The same voxels under a transform 10 mm apart from the volume's.
ImagePtr Shifted(const ImagePtr& image, const ImagePtr& volume) {
    // The values are the same and in the same order, so only the transform can tell the two grids
    // apart. The volume is changed too: both get sform_code 1 and a diagonal of 2, and then the
    // copy alone is moved by 10 along the first axis.
    ImagePtr other = Regridded(image, kGridNx, kGridNy, kGridNz);
    other->sform_code = volume->sform_code = 1;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) volume->sto_xyz[i][j] = other->sto_xyz[i][j] = i == j ? 2.0f : 0.0f;
    other->sto_xyz[0][3] = 10.0f;
    return other;
}

}  // namespace

TEST(RegressionGrids, AMaskOrTissueMapOnAnotherGridIsRefusedByEveryReader) {
    RegressionSubject s;
    struct Grid {
        const char* name;
        std::function<ImagePtr(const ImagePtr&, const ImagePtr&)> make;
    };
    // The first grid has the volume's voxel count, so a check of the count alone would let it
    // through; the third has the same dimensions, so only a comparison of transforms finds it.
    const Grid grids[] = {
        {"same count, axes swapped", [](const ImagePtr& m, const ImagePtr&) { return Regridded(m, kGridNz, kGridNy, kGridNx); }},
        {"larger", [](const ImagePtr& m, const ImagePtr&) { return Regridded(m, kGridNx + 1, kGridNy, kGridNz); }},
        {"same dimensions, shifted transform", Shifted},
    };
    for (const Grid& grid : grids) {
        // Volumes are made anew for each grid, because Shifted writes a transform into the one it
        // is given.
        ImagePtr volume = s.Volume(0, DT_FLOAT32_CODE);
        ImagePtr int16Volume = s.Volume(0);
        ImagePtr mask = grid.make(s.mask, volume);
        ImagePtr wm = grid.make(s.wm, volume);
        ImagePtr int16Mask = grid.make(s.mask, int16Volume);
        struct Reader {
            const char* name;
            std::function<bool(KVQ_fMRIProcessing&)> refused;
        };
        // Each entry passes one image on the wrong grid and the others as the subject has them,
        // and tells whether the call refused: no coefficients, or null for the masking call.
        const Reader readers[] = {
            {"covariate fit, mask",
             [&](KVQ_fMRIProcessing& p) {
                 REGRESSPAR* par = nullptr;
                 return p.ObtainRegressCoef(volume.get(), mask.get(), s.wm.get(), s.csf.get(), 0, kGridNt,
                                            s.motion.data(), &par) == 0 && par == nullptr;
             }},
            {"covariate fit, tissue map",
             [&](KVQ_fMRIProcessing& p) {
                 REGRESSPAR* par = nullptr;
                 p.ObtainRegressCoef(volume.get(), s.mask.get(), wm.get(), s.csf.get(), 0, kGridNt, s.motion.data(), &par);
                 return par == nullptr;
             }},
            {"motion fit, grey-matter map",
             [&](KVQ_fMRIProcessing& p) {
                 REGRESSPAR* par = nullptr;
                 return p.ObtainGrayRegressCoef(volume.get(), s.mask.get(), wm.get(), 0, kGridNt, s.motion.data(), &par) ==
                            0 && par == nullptr;
             }},
            {"principal components, mask",
             [&](KVQ_fMRIProcessing& p) {
                 REGRESSPAR* par = nullptr;
                 return p.CorrelationMatrix(int16Volume.get(), int16Mask.get(), s.wm.get(), s.csf.get(), 0, kGridNt,
                                            s.motion.data(), &par) == 0 && par == nullptr;
             }},
            {"masking", [&](KVQ_fMRIProcessing& p) { return p.MaskNIm(volume.get(), mask.get()) == nullptr; }},
        };
        for (const Reader& reader : readers) {
            // A new object and sink for each reader, so that coefficients or messages of an
            // earlier one cannot count here.
            RecordingSink sink;
            KVQ_fMRIProcessing processing;
            processing.SetMessageSink(&sink);
            EXPECT_TRUE(reader.refused(processing)) << grid.name << ": " << reader.name;
            ASSERT_EQ(sink.messages.size(), 1u) << grid.name << ": " << reader.name;
            EXPECT_NE(sink.messages[0].find("grid"), std::string::npos) << sink.messages[0];
        }
    }
    // The mask-mean removal of a whole series.
    RecordingSink sink;
    KVQ_fMRIProcessing processing;
    processing.SetMessageSink(&sink);
    // Only the second argument is on the wider grid; the first and third reuse the good mask.
    ImagePtr wide = Regridded(s.mask, kGridNx + 1, kGridNy, kGridNz);
    EXPECT_EQ(processing.RegressOutCovariate(s.mask.get(), wide.get(), s.mask.get(), s.series.get()), nullptr);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0], "A tissue mask is missing, not uint8 or not on the series' grid; the series was not "
                                "changed.");
}

TEST(RegressionGrids, ATransformEqualWithinRoundingIsTheSameGrid) {
    RegressionSubject s;
    ImagePtr volume = s.Volume(0, DT_FLOAT32_CODE);
    // Shifted gives both images the same transform apart from the offset of 10, which the next two
    // lines replace by 1e-6 against 0.
    ImagePtr mask = Shifted(s.mask, volume);
    mask->sto_xyz[0][3] = 1e-6f;  // a quaternion's rounding, not another grid
    volume->sto_xyz[0][3] = 0.0f;
    RecordingSink sink;
    KVQ_fMRIProcessing processing;
    processing.SetMessageSink(&sink);
    // An exact comparison of the two transforms would refuse this mask, so the grid check has to
    // allow a small difference.
    EXPECT_NE(processing.MaskNIm(volume.get(), mask.get()), nullptr);
    EXPECT_TRUE(sink.messages.empty());
}

TEST(RegressionNonFinite, ANonFiniteVoxelStaysOutOfTheGlobalSignalAndKeepsItsOwnValue) {
    // Float32 volumes; voxel a is NaN in volume 7, voxel b is +inf in every volume. numpy reference:
    // the global mean over the inside voxels whose value is finite in that volume, and each voxel's
    // least squares over its finite volumes.
    RegressionSubject s;
    // Both voxels must be inside the mask: outside it, the reference is 0 and neither would touch
    // the global mean.
    const int a = 7, b = 13;
    ASSERT_NE(Voxels<uint8_t>(s.mask)[a], 0);
    ASSERT_NE(Voxels<uint8_t>(s.mask)[b], 0);
    std::vector<ImagePtr> volumes;
    std::vector<double> input;
    for (int t = 0; t < kGridNt; ++t) {
        volumes.push_back(s.Volume(t, DT_FLOAT32_CODE));
        float* v = Voxels<float>(volumes.back());
        if (t == 7) v[a] = std::numeric_limits<float>::quiet_NaN();
        v[b] = std::numeric_limits<float>::infinity();
        // Volumes follow one another and the mask comes last, so the script can cut the input at
        // nt * nv.
        input.insert(input.end(), v, v + kGridVoxels);
    }
    for (int v = 0; v < kGridVoxels; ++v) input.push_back(Voxels<uint8_t>(s.mask)[v]);
    // The divisor of the mean is counted per volume, so volume 7 has one voxel fewer than the
    // others. Only the global term is subtracted, not the constant, so each voxel keeps its level.
    // Voxel b has no finite volume to fit and comes back as it was.
    const std::string script =
        "import sys, numpy as np\n"
        "nt, nv = " + std::to_string(kGridNt) + ", " + std::to_string(kGridVoxels) + "\n"
        "d = np.fromfile(sys.argv[1]); o = nt * nv\n"
        "y = d[:o].reshape(nt, nv); mask = d[o:o+nv] != 0\n"
        "use = mask & np.isfinite(y)\n"
        "g = np.array([y[t, use[t]].sum() / use[t].sum() for t in range(nt)])\n"
        "X = np.column_stack([np.ones(nt), g])\n"
        "out = np.zeros((nt, nv))\n"
        "for v in range(nv):\n"
        "    if not mask[v]: continue\n"
        "    rows = use[:, v]\n"
        "    beta = np.linalg.lstsq(X[rows], y[rows, v], rcond=None)[0]\n"
        "    out[:, v] = np.where(rows, y[:, v] - X[:, 1:] @ beta[1:], y[:, v])\n"
        "out.tofile(sys.argv[2])\n";
    std::vector<double> reference = RunPythonReference(script, input);
    ASSERT_EQ(reference.size(), static_cast<size_t>(kGridNt * kGridVoxels));

    RecordingSink sink;
    KVQ_fMRIProcessing processing;
    processing.SetMessageSink(&sink);
    REGINFO info{0, 1, 0, 0, 0};  // the global signal alone
    REGRESSPAR* par = nullptr;
    // The fit takes one volume per call, in order, and the coefficients are looked at only once
    // all kGridNt are in.
    for (int t = 0; t < kGridNt; ++t)
        processing.ObtainRegressCoefNew(&info, volumes[t].get(), s.mask.get(), s.wm.get(), s.csf.get(), t, kGridNt,
                                        s.motion.data(), &par);
    ASSERT_NE(par, nullptr);
    // One message for the whole series: kGridNt infinities of voxel b and one NaN of voxel a give
    // kGridNt + 1.
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0], std::to_string(kGridNt + 1) +
                                    " voxel values of the series were not finite numbers; they were left out of the "
                                    "mean signals and the fits and keep their own values in the regressed volumes.");
    for (int t = 0; t < kGridNt; ++t) {
        nifti_image* out = processing.RegressOutCovNew(&info, volumes[t].get(), s.mask.get(), s.wm.get(), s.csf.get(),
                                                       t, s.motion.data(), par);
        ASSERT_NE(out, nullptr);
        const float* values = static_cast<const float*>(out->data);
        for (int v = 0; v < kGridVoxels; ++v) {
            const double expected = reference[static_cast<size_t>(t) * kGridVoxels + v];
            // ASSERT_NEAR cannot judge every value here: a NaN differs from itself and the
            // difference of two equal infinities is NaN. Each kind gets its own check.
            if (std::isfinite(expected))
                ASSERT_NEAR(values[v], expected, 2e-3) << t << " " << v;
            else if (std::isnan(expected))
                ASSERT_TRUE(std::isnan(values[v])) << t << " " << v;
            else
                ASSERT_EQ(values[v], expected) << t << " " << v;
        }
    }
    EXPECT_TRUE(std::isnan(static_cast<const float*>(processing.RegressOutCovNew(
        &info, volumes[7].get(), s.mask.get(), s.wm.get(), s.csf.get(), 7, s.motion.data(), par)->data)[a]));
    // Removing the signal reports nothing more; the fit has already counted these values.
    EXPECT_EQ(sink.messages.size(), 1u);
}
