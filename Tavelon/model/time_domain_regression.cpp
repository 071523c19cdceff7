// The time-domain regression of every region's mean series one volume ahead on the regions of its
// input lists:  m_r(t + 1) = b0 + sum over list 0 of c_k m_k(t) - sum over list 1 of d_k m_a(t),
// ordinary least squares over t = 0 .. nt - 2 through the normal equations (row 0 the constant,
// then the list-0 regressors m_k, then the list-1 regressors -m_a), a regressor that carries nothing
// beyond the others left out with coefficient 0, and its four variants.
#include "model/time_domain_regression.h"

#include "QZ_fMRIProcessing.h"
#include "frame/beyond_precision.h"
#include "model/cramer_solve.h"
#include "model/encoding_lists.h"
#include "velmoran_common/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace tavelon {

namespace {

// The text of what makes the lists unusable, or empty.
std::string ListProblem(const DCMIOBAENCODEPAR* lists, int n) {
    for (int r = 0; r < n; ++r)
        for (int k = 0; k < 4; ++k) {
            const int count = lists[r].nCount[k];
            if (count < 0 || count > kListCapacity)
                return "The encoding lists of region " + std::to_string(r + 1) + " are damaged.";
            if (k < 2)
                for (int e = 0; e < count; ++e)
                    if (lists[r].nIndex[k][e] < 0 || lists[r].nIndex[k][e] >= n)
                        return "The encoding lists of region " + std::to_string(r + 1) + " name a region outside 1 .. " +
                               std::to_string(n) + ".";
        }
    return {};
}

std::string ArgumentProblem(int n, const BAMASKPAR* tables, const nifti_image* image, const DCMIOBAENCODEPAR* lists) {
    if (std::string problem = RegionCountProblem(n); !problem.empty()) return problem;
    if (tables == nullptr || image == nullptr || lists == nullptr)
        return "The regression needs the region tables, the series and the encoding lists.";
    if (image->datatype != DT_FLOAT32_CODE)
        return "The regression reads float32 series only; this image holds datatype " + std::to_string(image->datatype) +
               ". No coefficients were computed.";
    if (image->data == nullptr || image->nx < 1 || image->ny < 1 || image->nz < 1 || image->nt < 1)
        return "The series holds no voxels.";
    return ListProblem(lists, n);
}

// Builds region r's normal equations from the shared sums and solves them into its record.
class RegionSystem {
public:
    explicit RegionSystem(int capacity)
        : m_a(static_cast<size_t>(capacity) * capacity), m_b(capacity), m_x(capacity), m_region(capacity), m_sign(capacity) {}

    // False when a coefficient is beyond single precision, in which the record holds it.
    bool Solve(const RegionProducts& p, DependentSeries dependent, const DCMIOBAENCODEPAR& lists, int r, MLREGPAR& record) {
        const int n = p.n;
        const int c0 = lists.nCount[0];
        const int c1 = lists.nCount[1];
        const int m = 1 + c0 + c1;
        for (int k = 0; k < c0; ++k) m_region[1 + k] = lists.nIndex[0][k], m_sign[1 + k] = 1.0;
        for (int k = 0; k < c1; ++k) m_region[1 + c0 + k] = lists.nIndex[1][k], m_sign[1 + c0 + k] = -1.0;

        double* a = m_a.data();
        a[0] = p.samples;
        m_b[0] = p.targetSums[r];
        for (int i = 1; i < m; ++i) {
            const int ri = m_region[i];
            a[i] = a[static_cast<size_t>(i) * m] = m_sign[i] * p.sums[ri];
            for (int k = 1; k < m; ++k) a[static_cast<size_t>(i) * m + k] = m_sign[i] * m_sign[k] * p.products[static_cast<size_t>(ri) * n + m_region[k]];
            // The published mixed variant takes the increments in the rows of the list-1 regressors.
            const bool increments = dependent == DependentSeries::Mixed && i > c0;
            const std::vector<double>& right = increments ? p.incrementProducts : p.targetProducts;
            m_b[i] = m_sign[i] * right[static_cast<size_t>(ri) * n + r];
        }
        // A regressor that carries nothing (a region listed twice, in both lists, or with a constant
        // mean) is left out; a system that has no solution even so leaves x zero.
        SolveLeastSquares(m, a, m_b.data(), static_cast<int64_t>(p.samples), nullptr, m_x.data());

        record.fInitial = p.initialValues[r];
        record.fConstant = static_cast<float>(m_x[0]);
        for (int k = 0; k < c0; ++k) record.fCoef[0][k] = static_cast<float>(m_x[1 + k]);
        for (int k = 0; k < c1; ++k) record.fCoef[1][k] = static_cast<float>(m_x[1 + c0 + k]);
        bool finite = true;
        for (int i = 0; i < m; ++i) finite = finite && std::isfinite(static_cast<float>(m_x[i]));
        return finite;
    }

private:
    std::vector<double> m_a, m_b, m_x;
    std::vector<int> m_region;
    std::vector<double> m_sign;
};

}  // namespace

MLREGPAR* RunTimeDomainRegression(QZ_fMRIProcessing& q, const RegressionVariant& variant, int n,
                                  const BAMASKPAR* tables, nifti_image* image, const DCMIOBAENCODEPAR* lists,
                                  RegressionCarry* carry) {
    if (const std::string problem = ArgumentProblem(n, tables, image, lists); !problem.empty()) {
        q.ShowMessage(problem);
        return nullptr;
    }
    // The series is prepared in place anyway: a scaled one first takes its values in place.
    PutScaledFloatValuesInPlace(*image);
    const bool carried = carry != nullptr && carry->valid;
    RegressionCarry local;
    RegressionCarry& state = carry != nullptr ? *carry : local;
    if (!carried) {
        if (const std::string problem = state.regions.Build(tables, n, image->nx, image->ny, image->nz); !problem.empty()) {
            q.ShowMessage(problem);
            return nullptr;
        }
    }

    MLREGPAR* records = variant.renewsRecords ? q.pMLRegPar.Renew(n) : q.pMLRegPar.Grow(n);
    for (int r = 0; r < n; ++r)
        for (int k = 0; k < 4; ++k) std::fill(records[r].fCoef[k], records[r].fCoef[k] + n, 0.0f);

    // Preparation and region means, unless this pass's preparation changes nothing and the previous
    // pass's sums still describe the image.
    const int nt = image->nt;
    const int64_t volumeSize = static_cast<int64_t>(image->nx) * image->ny * image->nz;
    float* data = static_cast<float*>(image->data);
    const ValueSummary before = carried ? state.values : SummariseValues(data, volumeSize * nt);
    const SeriesPreparation preparation(variant.preparation, before);
    // A finite series must give a finite model; a series with NaN values gives NaN coefficients.
    const bool finiteSeries = !before.anyNaN && std::isfinite(before.smallest) && std::isfinite(before.largest);
    if (finiteSeries && !preparation.KeepsFinite(before)) {
        q.ShowMessage("The regression cannot be computed in single precision: the series' values, " +
                      ShownNumber(before.smallest) + " to " + ShownNumber(before.largest) +
                      ", go beyond the largest float when they are shifted; no coefficients were computed.");
        return nullptr;
    }
    if (!carried || !preparation.ChangesNothing()) {
        std::vector<double> levels, increments;
        const bool careful = PrepareAndAverage(data, volumeSize, nt, preparation, state.regions, levels);
        if (preparation.ChangesNothing())
            state.values = before;
        else if (careful || !preparation.SummaryAfter(before, state.values))
            state.values = SummariseValues(data, volumeSize * nt);
        if (variant.dependent != DependentSeries::Levels)
            AverageIncrements(data, volumeSize, nt, state.regions, increments);
        state.products = ComputeRegionProducts(levels, increments, n, nt, variant.dependent);
    }

    // Regions in parallel, each with its own system.
    std::atomic<int> beyondPrecision{0};
    ParallelFor(
        n,
        [&](int64_t begin, int64_t end) {
            RegionSystem system(1 + 2 * kListCapacity);
            for (int64_t r = begin; r < end; ++r)
                if (!system.Solve(state.products, variant.dependent, lists[r], static_cast<int>(r), records[r]))
                    ++beyondPrecision;
        },
        1);
    if (finiteSeries && beyondPrecision > 0) {
        q.ShowMessage("The regression cannot be computed in single precision: the coefficients of " +
                      std::to_string(beyondPrecision.load()) + (beyondPrecision == 1 ? " region" : " regions") +
                      " go beyond the largest float; no coefficients were kept.");
        return nullptr;
    }

    if (variant.renewsRecords)
        for (int r = 0; r < n; ++r)
            for (int k = 0; k < 4; ++k) {
                records[r].nCount[k] = lists[r].nCount[k];
                std::copy(lists[r].nIndex[k], lists[r].nIndex[k] + lists[r].nCount[k], records[r].nIndex[k]);
            }
    state.valid = carry != nullptr;
    return records;
}

}  // namespace tavelon

MLREGPAR* QZ_fMRIProcessing::ObtainMLREGParNew(int n, BAMASKPAR* tables, nifti_image* image, DCMIOBAENCODEPAR* lists) {
    return tavelon::RunTimeDomainRegression(*this, tavelon::kLevelRegression, n, tables, image, lists, nullptr);
}

MLREGPAR* QZ_fMRIProcessing::ObtainMLREGParDiff(int n, BAMASKPAR* tables, nifti_image* image, DCMIOBAENCODEPAR* lists) {
    return tavelon::RunTimeDomainRegression(*this, tavelon::kIncrementRegression, n, tables, image, lists, nullptr);
}

MLREGPAR* QZ_fMRIProcessing::MLREGPar(int n, BAMASKPAR* tables, nifti_image* image, DCMIOBAENCODEPAR* lists) {
    return tavelon::RunTimeDomainRegression(*this, tavelon::kShiftedIncrementRegression, n, tables, image, lists, nullptr);
}

MLREGPAR* QZ_fMRIProcessing::ObtainMLREGPar(int n, BAMASKPAR* tables, nifti_image* image, DCMIOBAENCODEPAR* lists) {
    return tavelon::RunTimeDomainRegression(*this, tavelon::kMixedRegression, n, tables, image, lists, nullptr);
}
