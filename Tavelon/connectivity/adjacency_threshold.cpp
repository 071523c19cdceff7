// Adjacency thresholding: weight matrices to the distance matrices that graph measures work on
// (10000 = no edge, 0 on the diagonal).
//
// The sparsity cut is a proportional threshold (keep the strongest fraction of the node pairs;
// Rubinov and Sporns, NeuroImage 52, 2010) in this system's own form: k = (int)(P * sparsity), t =
// the k-th largest listed value, and an edge is kept only when its value is strictly above t, so
// distinct values keep k - 1 edges. Under method 1 the cut is at least the false-discovery-rate
// threshold of the listed values read as t statistics; both rules are kept as they are because
// stored results and the network commands' percentages rely on them.
#include "QZ_fMRIProcessing.h"
#include "statistics/fdr_threshold.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr float kNoEdge = 10000.0f;

// k = P * sparsity formed in float and truncated toward zero; 0 for a sparsity that is no number.
int EdgeBudget(long long pairs, float sparsity) {
    const float product = static_cast<float>(pairs) * sparsity;
    if (!std::isfinite(product) || product <= 0.0f) return 0;
    if (product >= 2147483647.0f) return 2147483647;
    return static_cast<int>(product);
}

// The k-th largest of the m listed values, or 0 when k is 0 or at least m: the value that position
// m - k holds once the list is sorted ascending, found by selection (the list is reordered in
// place and not used after). The values are all positive magnitudes, so no NaN takes part.
float SparsityCut(float* list, int m, int k) {
    if (k <= 0 || k >= m) return 0.0f;
    std::nth_element(list, list + (m - k), list + m);
    return list[m - k];
}

}  // namespace

float* QZ_fMRIProcessing::OutputfMRIAdjMatrix(float* weights, MATRIXINFO* info) {
    if (info == nullptr) return nullptr;
    const int n = std::max(info->nNodes, 0);
    const size_t nn = static_cast<size_t>(n) * n;
    // A caller may hand back the previous result as the weights: keep a copy before the buffer is renewed.
    std::vector<float> previousResult;
    if (weights != nullptr && pAdjMatrix && weights >= pAdjMatrix.get() &&
        weights < pAdjMatrix.get() + pAdjMatrix.capacity()) {
        previousResult.assign(weights, weights + nn);
        weights = previousResult.data();
    }
    float* adj = pAdjMatrix.Renew(nn);
    const int method = info->nMethod, sign = info->nSign;
    if (weights == nullptr || (method != 0 && method != 1) || sign < 0 || sign > 2) return adj;

    // The ranking list, built in the result buffer itself.
    int m = 0;
    const bool upperOnly = method == 0 && sign != 0;
    for (int i = 0; i < n; ++i) {
        for (int j = upperOnly ? i + 1 : 0; j < n; ++j) {
            const float w = weights[static_cast<size_t>(i) * n + j];
            if (sign == 0 && std::fabs(w) > 0.0f) adj[m++] = std::fabs(w);
            else if (sign == 1 && w > 0.0f) adj[m++] = w;
            else if (sign == 2 && w < 0.0f) adj[m++] = std::fabs(w);
        }
    }
    const long long pairs = static_cast<long long>(n) * (n - 1) / 2;
    const int k = EdgeBudget(pairs, info->fSparsity);
    float t;
    if (method == 0) {
        t = SparsityCut(adj, m, k);
    } else {
        const float fdr = m > 0 ? tavelon::FDRThreshold(adj, m, 0.05f) : 0.0f;
        t = std::max(SparsityCut(adj, m, k), fdr);
    }
    std::fill(adj, adj + nn, 0.0f);

    const double scale = method == 0 ? 0.001 : 1.0;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            const float w = weights[static_cast<size_t>(i) * n + j];
            bool keep = false;
            if (sign == 0) keep = std::fabs(w) > t;
            else if (sign == 1) keep = w > t;
            else keep = w < -t;
            const float d = keep ? static_cast<float>(scale / std::fabs(static_cast<double>(w))) : kNoEdge;
            adj[static_cast<size_t>(i) * n + j] = d;
            adj[static_cast<size_t>(j) * n + i] = d;
        }
    }
    return adj;
}

float* QZ_fMRIProcessing::OutputfMRIandDTIAdjMatrix(float* weights, int* fibreCounts, MATRIXINFO* info) {
    if (info == nullptr) return nullptr;
    const int n = std::max(info->nNodes, 0);
    // A caller may hand back the previous result as the weights: keep a copy before the buffer is renewed.
    std::vector<float> previousResult;
    if (weights != nullptr && pAdjMatrix && weights >= pAdjMatrix.get() &&
        weights < pAdjMatrix.get() + pAdjMatrix.capacity()) {
        previousResult.assign(weights, weights + static_cast<size_t>(n) * n);
        weights = previousResult.data();
    }
    float* adj = pAdjMatrix.Renew(static_cast<size_t>(n) * n);
    const int method = info->nMethod, sign = info->nSign;
    if (weights == nullptr || fibreCounts == nullptr || (method != 0 && method != 2) || sign < 0 || sign > 2)
        return adj;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            const size_t e = static_cast<size_t>(i) * n + j;
            const float w = weights[e];
            const bool signed_ = sign == 0 ? std::fabs(w) > 0.0f : (sign == 1 ? w > 0.0f : w < 0.0f);
            const bool structure = method == 0 ? fibreCounts[e] > 0 : fibreCounts[e] == 0;
            const float d = signed_ && structure ? 0.001f : kNoEdge;
            adj[e] = d;
            adj[static_cast<size_t>(j) * n + i] = d;
        }
    }
    return adj;
}

int QZ_fMRIProcessing::ObtainfMRIAdjMatrix(nifti_image* image, BAMASKPAR* table, float sparsity, float** out) {
    float* z = nullptr;
    int n = 0;
    ObtainPZScores(image, table, &z, n);
    const size_t nn = static_cast<size_t>(n) * n;
    float* adj = pAdjMatrix.Renew(nn);

    std::vector<float> list;
    list.reserve(nn);
    for (size_t e = 0; e < nn; ++e)
        if (z[e] > 0.0f) list.push_back(z[e]);
    const long long quarterPairs = static_cast<long long>(n) * (n - 1) / 4;
    const int k = EdgeBudget(quarterPairs, sparsity);
    // A budget of 0 keeps every positive sum (cut 0), as the weight thresholding does.
    const float t = SparsityCut(list.data(), static_cast<int>(list.size()), k);

    for (int i = 0; i < n; ++i) {
        for (int j = i; j < n; ++j) {
            const float v = z[static_cast<size_t>(i) * n + j];
            const float kept = v > t ? v : kNoEdge;
            adj[static_cast<size_t>(i) * n + j] = kept;
            adj[static_cast<size_t>(j) * n + i] = kept;
        }
        adj[static_cast<size_t>(i) * n + i] = 0.0f;
    }
    if (out) *out = adj;
    return 1;
}
