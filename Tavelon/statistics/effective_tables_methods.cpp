// Effective-connectivity tables after tests: the regions an energy or activation test finds
// significant, joined with the connections a connection test keeps among them.
//
// Each block pairs the energy or activation result of one group with the connection result of the
// same group. The energy tests run in the direction the energy table holds (rest minus task, or the
// first group minus the second); the connection type chooses only which connections are tested.
#include "QZ_fMRIProcessing.h"
#include "statistics/matrix_cells.h"

#include <cstddef>

namespace {

constexpr int kRestMinusTask = 1;


// The energy groups of the one-sample energy test are groups one, two and four; their connection
// results are the slots of the same groups.
constexpr int kConnectionSlotOfEnergyBlock[3] = {0, 1, 3};

// n-stride blocks of energy t values: row j of a region with a positive t holds its own t in
// column 0, then the t of every positive target region it keeps a positive connection to.
float* EnergyTable(QZ_fMRIProcessing& q, int n) {
    float* table = q.pECTable.Renew(3 * Cells(n));
    if (n < 1) return table;
    const float* energy = q.pEnergyTest.get();
    const float* slots = q.pTestBuf.get();
    for (int i = 0; i < 3; ++i) {
        const float* e = energy + static_cast<size_t>(i) * n;
        const float* slot = slots + kConnectionSlotOfEnergyBlock[i] * Cells(n);
        float* block = table + i * Cells(n);
        for (int j = 0; j < n; ++j) {
            if (!(e[j] > 0.0f)) continue;
            float* row = block + static_cast<size_t>(j) * n;
            row[0] = e[j];
            for (int k = 0; k < n; ++k)
                if (e[k] > 0.0f && slot[static_cast<size_t>(j) * n + k] > 0.0f) row[k] = e[k];
        }
    }
    return table;
}

// Runs the energy test of nTestPair (1: rest against task of group one; 2: rest-minus-task of
// groups one and two). Returns false for another pair, which tests nothing.
bool TwoSampleEnergyTest(QZ_fMRIProcessing& q, ENERGYPAR* energy, int n, CORRECTPAR* settings) {
    if (settings->nTestPair == 1) {
        q.ActiveTwoSTtest(energy, n, kRestMinusTask, settings);
        return true;
    }
    if (settings->nTestPair == 2) {
        q.TwoGroupFEyTtest(energy, n, kRestMinusTask, settings);
        return true;
    }
    return false;
}

// Writes row j of an (n + 2)-stride block for a region with activation value v (not 0): quantity
// + 2 (positive) or - 2 (negative) in column n, the region number j + 1 in column n + 1.
float* ActivationRow(float* block, int n, int j, float v, double quantity) {
    float* row = block + static_cast<size_t>(j) * (n + 2);
    row[n + 1] = static_cast<float>(j + 1);
    row[n] = static_cast<float>(v > 0.0f ? quantity + 2 : quantity - 2);
    return row;
}

void NegateActivationColumn(float* table, int n, int blocks, const CORRECTPAR& settings) {
    if (settings.nNegate != 1) return;
    for (int b = 0; b < blocks; ++b)
        for (int j = 0; j < n; ++j) {
            float& cell = table[b * TableCells(n) + static_cast<size_t>(j) * (n + 2) + n];
            cell = -cell;
        }
}

}  // namespace

float* QZ_fMRIProcessing::InputEffectConn(double* energy, PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    if (energy == nullptr || stack == nullptr || settings == nullptr || n < 1) return pECTable.Renew(0);
    InputCPbOneSTtest(stack, n, type, settings);
    FEnergyOneSTtest(energy, n, type, settings);
    return EnergyTable(*this, n);
}

float* QZ_fMRIProcessing::OutputEffectConn(double* energy, PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    if (energy == nullptr || stack == nullptr || settings == nullptr || n < 1) return pECTable.Renew(0);
    OutputCPbOneSTtest(stack, n, type, settings);
    FEnergyOneSTtest(energy, n, type, settings);
    return EnergyTable(*this, n);
}

float* QZ_fMRIProcessing::OutputTwoSTestEffectConn(ENERGYPAR* energy, PBCONNPR* stack, int n, int type,
                                                   CORRECTPAR* settings) {
    if (energy == nullptr || stack == nullptr || settings == nullptr || n < 1) return pECTable.Renew(0);
    const float* slots = OutputCPbOneSTtest(stack, n, type, settings);
    const bool tested = TwoSampleEnergyTest(*this, energy, n, settings);
    float* table = pECTable.Renew(4 * Cells(n));
    if (!tested) return table;
    const ACTIVEPAR* activation = pActivePar.get();
    for (int i = 0; i < 4; ++i) {
        const ACTIVEPAR* a = activation + static_cast<size_t>(i) * n;
        const float* slot = slots + i * Cells(n);
        float* block = table + i * Cells(n);
        for (int j = 0; j < n; ++j) {
            if (!(a[j].fValue > 0.0f)) continue;
            float* row = block + static_cast<size_t>(j) * n;
            row[0] = a[j].fMeanDiff + 2;
            for (int k = 0; k < n; ++k) {
                const float w = slot[static_cast<size_t>(j) * n + k];
                if (a[k].fValue > 0.0f && w > settings->fWeightThreshold) row[k] = w;
            }
        }
    }
    return table;
}

float* QZ_fMRIProcessing::TwoSTestActivEfConnOut(ENERGYPAR* energy, PBCONNPR* stack, CORRECTPAR* settings,
                                                 int& stride) {
    const int n = settings != nullptr ? settings->nRegionCount : 0;
    stride = n + 2;
    if (energy == nullptr || stack == nullptr || n < 1) return pECTable.Renew(0);
    const float* slots = nullptr;
    if (settings->nTestPair == 1) slots = OutputCPbOneSTtest(stack, n, settings->nConnType, settings);
    if (settings->nTestPair == 2) slots = TwoGrpCPbOneSTtest(stack, n, settings->nConnType, settings);
    const bool tested = slots != nullptr && TwoSampleEnergyTest(*this, energy, n, settings);
    float* table = pECTable.Renew(4 * TableCells(n));
    if (!tested) return table;
    const ACTIVEPAR* activation = pActivePar.get();
    for (int i = 0; i < 4; ++i) {
        const ACTIVEPAR* a = activation + static_cast<size_t>(i) * n;
        const float* slot = slots + i * Cells(n);
        for (int j = 0; j < n; ++j) {
            if (a[j].fValue == 0.0f) continue;
            float* row = ActivationRow(table + i * TableCells(n), n, j, a[j].fValue, a[j].fMeanDiff);
            for (int k = 0; k < n; ++k)
                if (a[k].fValue != 0.0f) row[k] = slot[static_cast<size_t>(j) * n + k];
        }
    }
    NegateActivationColumn(table, n, 4, *settings);
    return table;
}

float* QZ_fMRIProcessing::SubjectTSTestActivEfCOut(ENERGYPAR* energy, PBCONNPR* stack, CORRECTPAR* settings,
                                                   int& stride) {
    const int n = settings != nullptr ? settings->nRegionCount : 0;
    stride = n + 2;
    if (energy == nullptr || stack == nullptr || n < 1) return pECTable.Renew(0);
    const float* weights = OutputDegreeMatrix(stack, n, settings->nConnType, settings);
    float* table = pECTable.Renew(4 * TableCells(n));
    // The first subject's corrected weights exist only when the groups hold a subject.
    const bool anySubject = pConnMatrix.capacity() >= Cells(n);
    for (int j = 0; j < n; ++j) {
        const double activation = energy[j].dbActivation;
        const float v = static_cast<float>(activation);
        if (v == 0.0f) continue;
        float* row = ActivationRow(table, n, j, v, activation);
        if (anySubject)
            for (int k = 0; k < n; ++k) row[k] = weights[static_cast<size_t>(j) * n + k];
    }
    NegateActivationColumn(table, n, 1, *settings);
    return table;
}

float* QZ_fMRIProcessing::GrouptTSTestActivEfCOut(ENERGYPAR* energy, PBCONNPR* stack, CORRECTPAR* settings,
                                                  int& stride) {
    const int n = settings != nullptr ? settings->nRegionCount : 0;
    stride = n + 2;
    if (energy == nullptr || stack == nullptr || n < 1) return pECTable.Renew(0);
    const ACTIVEPAR* activation = GrpActiveOneSTtest(energy, n, settings->nConnType, settings);
    const float* slots = OutputCPbOneSTtest(stack, n, settings->nConnType, settings);
    float* table = pECTable.Renew(4 * TableCells(n));
    for (int j = 0; j < n; ++j) {
        const float v = activation[j].fValue;
        if (v == 0.0f) continue;
        float* row = ActivationRow(table, n, j, v, v);
        for (int k = 0; k < n; ++k) row[k] = slots[static_cast<size_t>(j) * n + k];
    }
    NegateActivationColumn(table, n, 1, *settings);
    return table;
}
