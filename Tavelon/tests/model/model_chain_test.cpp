// The whole construction on four synthetic subjects: causal matrices from the connectivity members,
// SingleIOBAEncodePar, then MLREGParMethodOne per subject, against the reference that
// testdata/model/model_chain_reference.py writes from the published steps with numpy (its own
// degree matrices, listing, sort and cut, preparation, lstsq per pass, pruning, output lists).

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "QZ_fMRIProcessing.h"
#include "model_fixture.h"
#include "shell_quoted.h"

using namespace model_test;

namespace {

constexpr int kRegions = 8;
constexpr int kVoxels = 6;
constexpr int kVolumes = 200;
constexpr int kSubjects = 4;
// Goes into both the tested settings and the script's input, where the float is widened to double
// without change, so both sides are given exactly the same threshold.
constexpr float kAlpha = 0.05f;

// Runs a checked-in reference script on a float64 input file and reads its float64 output.
std::vector<double> RunReferenceScript(const std::string& script, const std::vector<double>& input) {
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("tavelon_model_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path in = dir / "input.f64", out = dir / "output.f64";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the script opens it.
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size() * sizeof(double)));
    const std::string command = ShellQuoted(VELMORAN_PYTHON) + " " + ShellQuoted(script) + " " +
                                ShellQuoted(in.string()) + " " + ShellQuoted(out.string());
    // Stays empty when the command fails, which the caller takes as the sign that the script did
    // not run.
    std::vector<double> output;
    if (std::system(command.c_str()) == 0) {
        std::ifstream result(out, std::ios::binary | std::ios::ate);
        output.resize(static_cast<size_t>(result.tellg()) / sizeof(double));
        result.seekg(0);
        result.read(reinterpret_cast<char*>(output.data()), static_cast<std::streamsize>(output.size() * sizeof(double)));
    }
    fs::remove_all(dir);
    return output;
}

// Subject s's region signals: three smooth drivers (two sines each, phases per subject), followers
// that repeat them one volume later (one with the opposite sign), and mixtures of followers.
std::vector<std::vector<double>> SubjectSignals(int s) {
    WindowsRandom random(100 + s);
    std::vector<std::vector<double>> m(kRegions, std::vector<double>(kVolumes, 0.0));
    const auto noise = [&] { return Normal(random); };
    const auto phase = [&] { return random.Next() / 32768.0 * 6.283185307179586; };
    const double p[6] = {phase(), phase(), phase(), phase(), phase(), phase()};
    const auto wave = [](int t, double period, double shift) { return std::sin(6.283185307179586 * t / period + shift); };
    for (int t = 0; t < kVolumes; ++t) {
        // Volume 0 has no predecessor and uses itself, so the order of the assignments below
        // matters: at t = 0 region 7 reads the values of regions 6 and 3 that were set just before
        // it.
        const int b = t > 0 ? t - 1 : 0;
        m[0][t] = wave(t, 23, p[0]) + 0.6 * wave(t, 11, p[1]) + 0.03 * noise();
        m[2][t] = wave(t, 17, p[2]) + 0.5 * wave(t, 7, p[3]) + 0.03 * noise();
        m[5][t] = wave(t, 29, p[4]) + 0.4 * wave(t, 13, p[5]) + 0.03 * noise();
        m[1][t] = 0.9 * m[0][t] + 0.1 * noise();  // moves with region 0
        m[3][t] = -0.9 * m[2][b] + 0.05 * noise();
        // Regions 0 and 1 both lead region 4, region 0 with a small negative weight of its own, so
        // it can be listed and then get a negative coefficient.
        m[4][t] = 0.8 * m[1][b] - (0.15 + 0.05 * s) * m[0][b] + 0.05 * noise();
        m[6][t] = 0.8 * m[5][b] - 0.3 * m[2][b] + 0.05 * noise();
        m[7][t] = 0.7 * m[6][b] + 0.4 * m[3][b] + 0.05 * noise();
    }
    return m;
}

}  // namespace

// The loop over subjects builds images and matrices and, alongside, one flat stream of doubles for
// the script: five sizes and settings, the voxel lists, then matrices and image for each subject.
// The order of these push_back calls is the file format, so a change here needs the same change in
// the script.
TEST(ModelChain, FourSubjectsEqualTheNumpyReference) {
    QZ_fMRIProcessing q;
    q.fMRIProcessingInitialize(kVolumes);
    const size_t cells = kRegions * kRegions;
    std::vector<RegionImage> subjects;
    std::vector<PBCONNPR> synchronous(kSubjects * cells), asynchronous(kSubjects * cells);

    std::vector<double> input = {kRegions, kSubjects, kVoxels * (kRegions + 1), kVolumes, kAlpha};
    for (int s = 0; s < kSubjects; ++s) {
        const auto m = SubjectSignals(s);
        WindowsRandom voxelNoise(500 + s);
        // Drawn in advance in a fixed order, so a voxel's noise does not depend on the order in
        // which the image builder calls the lambda. Voxel v of region r at volume t sits at (r * 6
        // + v) * 200 + t.
        std::vector<double> jitter(kRegions * kVoxels * kVolumes);
        for (double& j : jitter) j = 0.05 * Normal(voxelNoise);
        subjects.push_back(MakeRegionImage(kRegions, kVoxels, kVolumes, [&](int r, int v, int t) {
            return static_cast<float>(800.0 + 60.0 * (m[r][t] + jitter[(r * kVoxels + v) * kVolumes + t]));
        }, 800.0f));
        RegionImage& image = subjects.back();
        image.tables[0].nRegions = kRegions;
        image.tables[0].nTimePoints = kVolumes;
        // The voxel lists are written once, for subject 0, which holds because the subjects'
        // images are built with the same regions and voxel counts.
        if (s == 0)
            for (int r = 0; r < kRegions; ++r) {
                input.push_back(kVoxels);
                // Position within one volume of 6 * 9 = 54 voxels; x = 2, y = 3 gives 20.
                for (const BACOORdPAR& c : image.voxels[r]) input.push_back(c.x + kVoxels * c.y);
            }
        PBCONNPR* result = nullptr;
        int n = 0;
        ASSERT_EQ(q.ObtainSynchCausalConn(image.image.get(), image.tables.data(), &result, n), 1);
        // Copied out at once, since the next call points result at the asynchronous matrix.
        std::copy(result, result + cells, synchronous.begin() + s * cells);
        ASSERT_EQ(q.ObtainAsynCausalConn(image.image.get(), image.tables.data(), &result, n), 1);
        std::copy(result, result + cells, asynchronous.begin() + s * cells);
        // Four blocks of 64 values: synchronous weights and P, then asynchronous weights and P.
        // Both matrices keep them in the same two fields.
        for (const std::vector<PBCONNPR>* stack : {&synchronous, &asynchronous}) {
            for (size_t c = 0; c < cells; ++c) input.push_back((*stack)[s * cells + c].fSynchWeight);
            for (size_t c = 0; c < cells; ++c) input.push_back((*stack)[s * cells + c].fSynchP);
        }
        for (int64_t v = 0; v < image.image->nvox; ++v) input.push_back(image.Data()[v]);
    }

    CORRECTPAR settings;
    settings.nGrpSize[0] = kSubjects;
    settings.nCorrectMethod = 2;
    settings.fAlpha = kAlpha;
    const DCMIOBAENCODEPAR* encoded = q.SingleIOBAEncodePar(kRegions, synchronous.data(), asynchronous.data(), 1, &settings);
    ASSERT_NE(encoded, nullptr);
    const std::vector<DCMIOBAENCODEPAR> lists(encoded, encoded + kSubjects * kRegions);

    // The matrices in the input come from q itself, so the comparison covers the steps after the
    // connectivity, not the connectivity values.
    const std::vector<double> reference =
        RunReferenceScript(VELMORAN_TEST_DATA "/model/model_chain_reference.py", input);
    ASSERT_FALSE(reference.empty()) << "the numpy reference did not run";

    // Read position in the reference. A region takes four counts, the initial value and the
    // constant, then index and coefficient pairs for lists 0 and 1, then bare indices for lists 2
    // and 3.
    size_t at = 0;
    int pruned = 0;
    double worst = 0.0;
    // The tolerance is relative, with a floor for small values: an expected 0.5 allows 5e-6, while
    // 0.0002 is scaled as 0.001 and allows 1e-8.
    const auto expectClose = [&](float actual, double expected, const std::string& what) {
        const double scale = std::max(std::fabs(expected), 1e-3);
        worst = std::max(worst, std::fabs(actual - expected) / scale);
        EXPECT_NEAR(actual, expected, 1e-5 * scale) << what;
    };
    for (int s = 0; s < kSubjects; ++s) {
        // A copy of this subject's eight lists. Their counts are read again after the call as the
        // numbers before pruning, so the pruned total depends on the call leaving them unchanged.
        std::vector<DCMIOBAENCODEPAR> own(lists.begin() + s * kRegions, lists.begin() + (s + 1) * kRegions);
        const MLREGPAR* model = q.MLREGParMethodOne(kRegions, subjects[s].tables.data(), subjects[s].image.get(), own.data());
        ASSERT_NE(model, nullptr);
        for (int r = 0; r < kRegions; ++r) {
            const std::string where = "subject " + std::to_string(s) + " region " + std::to_string(r);
            ASSERT_LE(at + 6, reference.size());
            int counts[4];
            for (int k = 0; k < 4; ++k) counts[k] = static_cast<int>(reference[at++]);
            // Stops the test on a mismatch, because the loops below run to the reference's counts
            // and would compare entries the model does not have.
            for (int k = 0; k < 4; ++k) ASSERT_EQ(model[r].nCount[k], counts[k]) << where << " list " << k;
            pruned += (own[r].nCount[0] + own[r].nCount[1]) - (counts[0] + counts[1]);
            expectClose(model[r].fInitial, reference[at++], where + " initial value");
            expectClose(model[r].fConstant, reference[at++], where + " constant");
            for (int k = 0; k < 2; ++k)
                for (int e = 0; e < counts[k]; ++e) {
                    // Entries are compared position by position, so the listing order has to agree
                    // as well as the set of inputs.
                    EXPECT_EQ(model[r].nIndex[k][e], static_cast<int>(reference[at++])) << where << " list " << k;
                    expectClose(model[r].fCoef[k][e], reference[at++], where + " coefficient " + std::to_string(e));
                }
            for (int k = 2; k < 4; ++k)
                for (int e = 0; e < counts[k]; ++e)
                    EXPECT_EQ(model[r].nIndex[k][e], static_cast<int>(reference[at++])) << where << " list " << k;
        }
    }
    // A remainder would mean that the script wrote more than this loop understands.
    EXPECT_EQ(at, reference.size());
    EXPECT_GT(pruned, 0) << "no input was pruned, so the passes after the first are untested";
    std::cout << "largest relative difference to numpy: " << worst << "; inputs pruned: " << pruned << '\n';
}
