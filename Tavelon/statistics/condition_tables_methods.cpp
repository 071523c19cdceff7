// Condition tables of one-sample tests: the (n + 2)-stride tables of one group's or all groups'
// kept t values, and the common-error test of one group.
#include "QZ_fMRIProcessing.h"
#include "statistics/matrix_cells.h"
#include "statistics/connection_tests.h"
#include "statistics/corrected_threshold.h"
#include "statistics/p_values.h"
#include "statistics/sample_spread.h"

#include <algorithm>
#include <cmath>
#include <vector>

using tavelon::GroupLayout;

namespace {


// Subjects of the chosen group (nGrpChoice 1..4); another choice selects nobody.
int ChosenGroupSize(const CORRECTPAR& settings) {
    const int choice = settings.nGrpChoice;
    return choice >= 1 && choice <= 4 ? std::max(0, settings.nGrpSize[choice - 1]) : 0;
}

// The four slots of the two-stage test laid out as (n + 2)-stride tables in pECTable.
float* FourSlotTables(QZ_fMRIProcessing& q, PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int& stride,
                      double reference) {
    stride = n + 2;
    float* table = q.pECTable.Renew(4 * TableCells(n));
    if (stack == nullptr || n < 1 || settings == nullptr) return table;
    const GroupLayout layout = tavelon::GroupLayoutOf(*settings);
    float* stage = q.pConnMatrix.Renew(layout.total * Cells(n));
    tavelon::ConnectionStage(stack, n, type, settings->nCorrectMethod, settings->fAlpha, tavelon::Orientation::Output,
                             tavelon::SubjectsOfGroups(layout, {0, 1, 2, 3}), stage);
    float* slots = q.pTestBuf.Renew(4 * Cells(n));
    constexpr int kSlotPerGroup[4] = {0, 1, 2, 3};
    tavelon::GroupStage(stage, n, layout, kSlotPerGroup, settings->nGrpCorrectMethod, settings->fGrpAlpha, slots,
                        reference);
    for (int g = 0; g < 4; ++g) tavelon::LayOutTableSlot(slots + g * Cells(n), n, table + g * TableCells(n));
    return table;
}

}  // namespace

float* QZ_fMRIProcessing::NodalDegOneSTtest(PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int& stride) {
    stride = n + 2;
    float* table = pECTable.Renew(TableCells(n));
    if (stack == nullptr || n < 1 || settings == nullptr) return table;
    const int m = ChosenGroupSize(*settings);
    float* stage = pConnMatrix.Renew(m * Cells(n));
    tavelon::PresentValueStage(stack, n, type, m, stage);
    float* t = pTestBuf.Renew(Cells(n));
    GroupLayout one{};
    one.size[0] = m;
    one.total = m;
    constexpr int kFirstSlotOnly[4] = {0, -1, -1, -1};
    tavelon::GroupStage(stage, n, one, kFirstSlotOnly, settings->nGrpCorrectMethod, settings->fGrpAlpha, t);
    tavelon::LayOutTableSlot(t, n, table);
    return table;
}

float* QZ_fMRIProcessing::GrpOneSTtest(PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int& stride) {
    stride = n + 2;
    float* result = pTestBuf.Renew(Cells(n));
    if (stack == nullptr || n < 1 || settings == nullptr) return result;
    const int m = ChosenGroupSize(*settings);
    const size_t cells = Cells(n);
    float* stage = pConnMatrix.Renew(m * cells);
    tavelon::PresentValueStage(stack, n, type, m, stage);
    if (m < 1) return result;
    // One value in every cell of every subject has no spread at all: no statistic.
    if (tavelon::AllEqual(stage, static_cast<int>(m * cells))) return result;
    // Every cell is divided by one standard error: the spread of the cell means about the grand mean.
    std::vector<float> mean(cells);
    std::vector<char> present(cells, 0);
    double total = 0.0;
    for (size_t u = 0; u < cells; ++u) {
        double sum = 0.0;
        for (int s = 0; s < m; ++s) {
            sum += stage[s * cells + u];
            present[u] |= stage[s * cells + u] != 0.0f;
        }
        total += sum;
        mean[u] = static_cast<float>(sum / (m + 1e-7));
    }
    const float grand = static_cast<float>(total / (static_cast<double>(m) * cells + 1e-8));
    double spread = 0.0;
    for (size_t u = 0; u < cells; ++u) spread += static_cast<float>((mean[u] - grand) * (mean[u] - grand));
    const int df = m <= 1 ? 1 : m - 1;
    const float e = static_cast<float>(
        m <= 1 ? std::sqrt(spread / (cells + 1e-7)) : std::sqrt(spread / (static_cast<double>(m - 1) * cells + 1e-7)));
    std::vector<float> t(cells), p(cells), list;
    for (size_t u = 0; u < cells; ++u) {
        t[u] = static_cast<float>(mean[u] / (e + 1e-11));
        p[u] = static_cast<float>(tavelon::TTestPValue(t[u], df));
        if (present[u]) list.push_back(p[u]);  // the tests performed: cells with a kept value
    }
    const float threshold = tavelon::CorrectedPThreshold(list.data(), static_cast<int>(list.size()),
                                                         settings->nGrpCorrectMethod, settings->fGrpAlpha);
    for (size_t u = 0; u < cells; ++u)
        if (present[u] && p[u] <= threshold) result[u] = t[u];
    return result;
}

float* QZ_fMRIProcessing::IODegCPbOneSTtest(PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int& stride) {
    return FourSlotTables(*this, stack, n, type, settings, stride, 0.0);
}

float* QZ_fMRIProcessing::IODegOneSTtestNew(PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int& stride) {
    // Tested against 0.1 ln(1.2222...), the weight of a connection at chance level.
    return FourSlotTables(*this, stack, n, type, settings, stride, 0.1 * std::log(1.2222222222222223));
}
