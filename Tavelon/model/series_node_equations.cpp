// The frequency-domain node equations fitted on the time series: each region's step change
// y(t + 1) - y(t) regressed by least squares on a constant, its synchronous inputs (added) and its
// asynchronous inputs (subtracted), an input that carries nothing beyond the others left out; the
// part of the change the inputs leave unexplained, transformed at 512 points (zero-padded), is the
// region's input spectrum.
#include <algorithm>
#include <string>
#include <vector>

#include "QZ_fMRIProcessing.h"
#include "frame/facade_work.h"
#include "model/cramer_solve.h"
#include "model/region_mean_series.h"
#include "model/simulation_checks.h"
#include "velmoran_common/parallel_for.h"

namespace {

constexpr int kTransformPoints = 512;

DCMREGPAR* RefuseRegression(QZ_fMRIProcessing& q, const std::string& message) {
    q.ShowMessage(RefusalPrefix("ObtainDCMREGPar") + message);
    return nullptr;
}

}  // namespace

DCMREGPAR* QZ_fMRIProcessing::ObtainDCMREGPar(int n, BAMASKPAR* masks, nifti_image* image, DCMIOBAENCODEPAR* lists) {
    if (n < 1 || n > tavelon::kMaxListEntries)
        return RefuseRegression(*this, "the region count " + std::to_string(n) + " is outside 1 to 200; nothing was computed.");
    if (image == nullptr || image->data == nullptr || masks == nullptr)
        return RefuseRegression(*this, "no image or no region table; nothing was computed.");
    const std::string listProblem = tavelon::CheckEncodingLists("ObtainDCMREGPar", lists, n, 2);
    if (!listProblem.empty()) {
        ShowMessage(listProblem);
        return nullptr;
    }
    const int T = image->nt;
    // The residual of T - 1 steps must fit the 512-point transform.
    if (T < 2 || T > kTransformPoints + 1)
        return RefuseRegression(*this, "the series has " + std::to_string(T) +
                                 " volumes; 2 to 513 fit the 512-point transform. Nothing was computed.");
    const bool floatSeries = image->datatype == DT_FLOAT32_CODE;
    tavelon::RegionVoxelOffsets regions;
    if (floatSeries) {
        const std::string problem = regions.Build(masks, n, image->nx, image->ny, image->nz);
        if (!problem.empty()) return RefuseRegression(*this, problem);
    }

    DCMREGPAR* records = pDCMRegPar.Grow(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        for (int list = 0; list < 2; ++list)
            for (float& c : records[i].fCoef[list]) c = 0.0f;
    // A series of another voxel type is not fitted: the records keep only the cleared coefficients.
    if (!floatSeries) return records;

    tavelon::PutScaledFloatValuesInPlace(*image);  // the sums below take the float numbers as values
    const float* data = static_cast<const float*>(image->data);
    const int64_t volumeSize = static_cast<int64_t>(image->nx) * image->ny * image->nz;
    // levels[r * T + t]: region means (voxel sum in double over count + 1e-8).
    std::vector<double> levels(static_cast<size_t>(n) * T);
    ParallelFor(n, [&](int64_t begin, int64_t end) {
        for (int64_t r = begin; r < end; ++r) {
            const int64_t* voxels = regions.Voxels(static_cast<int>(r));
            const int64_t count = regions.Count(static_cast<int>(r));
            for (int t = 0; t < T; ++t) {
                const float* volume = data + volumeSize * t;
                double sum = 0.0;
                for (int64_t v = 0; v < count; ++v) sum += static_cast<double>(volume[voxels[v]]);
                levels[static_cast<size_t>(r) * T + t] = sum / (static_cast<double>(count) + 1e-8);
            }
        }
    });
    std::vector<double> increments;  // [t * n + r]
    tavelon::AverageIncrements(data, volumeSize, T, regions, increments);

    FilterInitialize();
    const int steps = T - 1;
    std::vector<double> a, b, x;
    std::vector<const double*> columns;
    std::vector<double> signs, change(steps);
    for (int m = 0; m < n; ++m) {
        const DCMIOBAENCODEPAR& entry = lists[m];
        const int o = entry.nCount[0], q = entry.nCount[1], u = 1 + o + q;
        columns.assign(u, nullptr);
        signs.assign(u, 1.0);
        for (int j = 0; j < o; ++j) columns[1 + j] = &levels[static_cast<size_t>(entry.nIndex[0][j]) * T];
        for (int k = 0; k < q; ++k) {
            columns[1 + o + k] = &levels[static_cast<size_t>(entry.nIndex[1][k]) * T];
            signs[1 + o + k] = -1.0;
        }
        for (int t = 0; t < steps; ++t) change[t] = increments[static_cast<size_t>(t) * n + m];
        // The normal equations of change(t) ~ b0 + sum a_j x_j(t) - sum c_k z_k(t), t = 0 .. T - 2.
        a.assign(static_cast<size_t>(u) * u, 0.0);
        b.assign(u, 0.0);
        x.assign(u, 0.0);
        a[0] = steps;
        for (int t = 0; t < steps; ++t) b[0] += change[t];
        for (int c = 1; c < u; ++c) {
            double sum = 0.0, target = 0.0;
            for (int t = 0; t < steps; ++t) {
                sum += columns[c][t];
                target += change[t] * columns[c][t];
            }
            a[c] = signs[c] * sum;
            a[static_cast<size_t>(c) * u] = sum;
            b[c] = target;
            for (int d = 1; d < u; ++d) {
                double product = 0.0;
                for (int t = 0; t < steps; ++t) product += columns[c][t] * columns[d][t];
                a[static_cast<size_t>(c) * u + d] = signs[d] * product;
            }
        }
        // Row c is signs[c] times the symmetric normal matrix's; a regressor that carries nothing
        // beyond the others is left out with coefficient 0.
        if (!tavelon::SolveLeastSquares(u, a.data(), b.data(), steps, signs.data(), x.data())) x.assign(u, 0.0);
        DCMREGPAR& record = records[m];
        record.fConstant = static_cast<float>(x[0]);
        for (int c = 1; c < u; ++c) record.fCoef[c <= o ? 0 : 1][c <= o ? c - 1 : c - 1 - o] = static_cast<float>(x[c]);

        // The unexplained part of each step, with the stored float coefficients, zero-padded.
        double* re = pSignalRe.get();
        double* im = pSignalIm.get();
        std::fill(re, re + kTransformPoints + 1, 0.0);
        std::fill(im, im + kTransformPoints + 1, 0.0);
        const double* y = &levels[static_cast<size_t>(m) * T];
        for (int t = 0; t < steps; ++t) {
            double fit = record.fConstant + y[t];
            for (int c = 1; c < u; ++c)
                fit += signs[c] * static_cast<double>(record.fCoef[c <= o ? 0 : 1][c <= o ? c - 1 : c - 1 - o]) * columns[c][t];
            re[t] = y[t + 1] - fit;
        }
        ForwardFFT(re, im, kTransformPoints, 9, nullptr, nullptr);
        for (int k = 0; k < 256; ++k) {
            record.dbInputRe[k] = pFFTRe.get()[k];
            record.dbInputIm[k] = pFFTIm.get()[k];
        }
    }
    FilterUninitialize();
    return records;
}
