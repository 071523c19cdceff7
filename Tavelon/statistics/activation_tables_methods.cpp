// Connection tables restricted to activated regions, one region's row of a condition table, and the
// small adjacency transforms handed to the renderer and the shortest-path search.
#include "QZ_fMRIProcessing.h"
#include "statistics/matrix_cells.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr float kNoActivationEdge = 100000.0f;


// How one table method scales a row region's activation and a connection weight.
struct TableScaling {
    float (*activation)(float a, float maxActivation);
    float (*connection)(float w, float maxWeight);
    bool maximaOverActivatedRows;  // the weight maximum over activated rows only (else all records)
};

float ScaledActivation(float a, float d) {
    const double scaled = a / (d + 1e-7) * 6;
    return static_cast<float>(a > 0 ? scaled + 1 : scaled - 1);
}
float ScaledConnection(float w, float e) { return static_cast<float>(w / (e + 1e-7) * 5); }
float Unscaled(float value, float) { return value; }
float PathActivation(float a, float d) { return static_cast<float>(a / (d + 1e-8)); }
float PathConnection(float w, float e) { return static_cast<float>(w / (e + 1e-9)); }

// The (n + 2)-stride table of the activated regions: for each region i with a nonzero activation,
// its connections to activated regions with a nonzero weight, its scaled activation in column n and
// its number i + 1 in column n + 1. negate 1 negates column n of every row 0 .. n - 1.
float* ActivatedRegionTable(QZ_fMRIProcessing& q, const ACTIVEPAR* activation, const PBCONNPR* matrix, int n,
                            int negate, int& stride, const TableScaling& scaling) {
    stride = n + 2;
    float* table = q.pECTable.Renew(TableCells(n));
    if (activation == nullptr || matrix == nullptr || n < 1) return table;
    float d = 0.0f, e = 0.0f;
    for (int i = 0; i < n; ++i) d = std::max(d, std::fabs(activation[i].fValue));
    for (int i = 0; i < n; ++i) {
        if (scaling.maximaOverActivatedRows && activation[i].fValue == 0.0f) continue;
        for (int j = 0; j < n; ++j) e = std::max(e, std::fabs(matrix[static_cast<size_t>(i) * n + j].fSynchWeight));
    }
    for (int i = 0; i < n; ++i) {
        const float a = activation[i].fValue;
        if (a == 0.0f) continue;
        float* row = table + static_cast<size_t>(i) * stride;
        row[n + 1] = static_cast<float>(i + 1);
        row[n] = scaling.activation(a, d);
        for (int j = 0; j < n; ++j) {
            const float w = matrix[static_cast<size_t>(i) * n + j].fSynchWeight;
            if (activation[j].fValue != 0.0f && w != 0.0f) row[j] = scaling.connection(w, e);
        }
    }
    if (negate == 1)
        for (int i = 0; i < n; ++i) table[static_cast<size_t>(i) * stride + n] = -table[static_cast<size_t>(i) * stride + n];
    return table;
}

// Reduces an (n + 2)-stride table in place to an n x n matrix holding only row region - 1 of the
// table (Output) or of its transpose (Input). A region outside 1 .. n, a stride below n or no table
// leaves the table as it is: the rewrite would reach past the rows the table has.
int KeepOneRow(float* table, int stride, int n, int region, bool transpose) {
    if (table == nullptr || n < 1 || stride < n || region < 1 || region > n) return 0;
    const size_t r = static_cast<size_t>(region - 1);
    std::vector<float> row(n);
    for (int k = 0; k < n; ++k)
        row[k] = transpose ? table[static_cast<size_t>(k) * stride + r] : table[r * stride + k];
    std::fill(table, table + static_cast<size_t>(stride) * stride, 0.0f);
    std::copy(row.begin(), row.end(), table + r * n);
    return 0;
}

}  // namespace

float* QZ_fMRIProcessing::ActivECOut(ACTIVEPAR* activation, PBCONNPR* matrix, int n, int negate, int& stride) {
    return ActivatedRegionTable(*this, activation, matrix, n, negate, stride,
                                {ScaledActivation, ScaledConnection, false});
}

float* QZ_fMRIProcessing::RealActivECOut(ACTIVEPAR* activation, PBCONNPR* matrix, int n, int negate, int& stride) {
    return ActivatedRegionTable(*this, activation, matrix, n, negate, stride, {Unscaled, Unscaled, false});
}

float* QZ_fMRIProcessing::ShortestPathActivECOut(ACTIVEPAR* activation, PBCONNPR* matrix, int n, int& stride) {
    return ActivatedRegionTable(*this, activation, matrix, n, 0, stride, {PathActivation, PathConnection, true});
}

int QZ_fMRIProcessing::InputNodalDeg(float* table, int stride, int n, int region) {
    return KeepOneRow(table, stride, n, region, true);
}

int QZ_fMRIProcessing::OutputNodalDeg(float* table, int stride, int n, int region) {
    return KeepOneRow(table, stride, n, region, false);
}

float* QZ_fMRIProcessing::ObtainAdjMatrix(PBCONNPR* synchronous, PBCONNPR* asynchronous, int n) {
    const size_t cells = n > 0 ? static_cast<size_t>(n) * n : 0;
    float* adjacency = pSignedAdj.Renew(cells);
    if (synchronous == nullptr || asynchronous == nullptr) return adjacency;
    for (size_t u = 0; u < cells; ++u) {
        if (synchronous[u].fSynchP != kNoActivationEdge)
            adjacency[u] = synchronous[u].fSynchWeight;
        else if (asynchronous[u].fSynchP != kNoActivationEdge)
            adjacency[u] = -asynchronous[u].fSynchWeight;
    }
    return adjacency;
}

float* QZ_fMRIProcessing::ActivEfCAdjMatrixOut(ACTIVEPAR* activation, float* adjacency, CORRECTPAR* settings) {
    const int n = settings != nullptr ? settings->nRegionCount : 0;
    const size_t cells = n > 0 ? static_cast<size_t>(n) * n : 0;
    // A caller may hand back the previous table as the adjacency: keep a copy before it is renewed.
    std::vector<float> previousResult;
    if (adjacency != nullptr && pECTable && adjacency >= pECTable.get() &&
        adjacency < pECTable.get() + pECTable.capacity()) {
        previousResult.assign(adjacency, adjacency + cells);
        adjacency = previousResult.data();
    }
    float* result = pECTable.Renew(cells);
    if (cells == 0) return result;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) result[static_cast<size_t>(i) * n + j] = i == j ? 0.0f : kNoActivationEdge;
    if (activation == nullptr || adjacency == nullptr) return result;
    for (int i = 0; i < n; ++i) {
        if (!(activation[i].fValue > 0.0f)) continue;
        for (int j = 0; j < n; ++j) {
            const size_t u = static_cast<size_t>(i) * n + j;
            result[u] = activation[j].fValue > 0.0f ? adjacency[u] : kNoActivationEdge;
        }
    }
    return result;
}

int QZ_fMRIProcessing::FabsAdjMatrix(float* matrix, int n) {
    if (matrix == nullptr || n < 1) return 1;
    for (size_t u = 0; u < static_cast<size_t>(n) * n; ++u) matrix[u] = std::fabs(matrix[u]);
    return 1;
}

int QZ_fMRIProcessing::InvAdjMatrix(float* matrix, int n) {
    if (matrix == nullptr || n < 1) return 1;
    for (size_t u = 0; u < static_cast<size_t>(n) * n; ++u) matrix[u] = -matrix[u];
    return 1;
}
