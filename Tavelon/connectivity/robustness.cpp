// Robustness of a functional network under node removal (a targeted or random attack in the
// manner of Albert, Jeong and Barabasi, "Error and attack tolerance of complex networks", Nature
// 406, 2000): nodes are removed one after another from the structural network, in decreasing
// order of their betweenness centrality or in a random order, and after each removal the part of
// the functional network that the structure still supports is measured.
#include "QZ_fMRIProcessing.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "velmoran_common/windows_rand.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// The removal order of the random attack draws this many region numbers (at least the node count).
constexpr int kRandomOrderDraws = 84;

struct Attack {
    int n = 0;
    std::vector<float> w;    // weights made symmetric from the upper triangle
    std::vector<int> s;      // fibre counts made symmetric; removals zero rows and columns
    std::vector<int> order;  // node removed at each step (>= n removes nothing)
};

bool SignTest(float w, int sign) { return sign == 1 ? w > 0.0f : w < 0.0f; }

// Path lengths of the current structure through the DTI library (adjacency at 1.0, then paths).
const float* StructuralPathLengths(KVQ_DTIProcessing& dti, Attack& a, int** paths) {
    float* adjacency = nullptr;
    float* lengths = nullptr;
    dti.ObtainLocalBAAdjMatrix(a.s.data(), a.n, a.n, 1.0f, &adjacency);
    dti.ObtainShortestPathInfo(adjacency, a.n, paths, &lengths);
    return lengths;
}

bool Joined(const float* lengths, int n, int i, int j) {
    const float v = lengths[static_cast<size_t>(i) * n + j];
    return v > 0.0f && v < 10000.0f;
}

void Prepare(KVQ_DTIProcessing& dti, const float* weights, const int* fibres, const MATRIXINFO& info, Attack& a) {
    const int n = a.n;
    a.w.assign(static_cast<size_t>(n) * n, 0.0f);
    a.s.assign(static_cast<size_t>(n) * n, 0);
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const size_t e = static_cast<size_t>(i) * n + j, m = static_cast<size_t>(j) * n + i;
            a.w[e] = a.w[m] = weights[e];
            a.s[e] = a.s[m] = fibres[e];
        }

    // Centrality order: selection sort by decreasing centrality, the first of equal values first.
    int* paths = nullptr;
    StructuralPathLengths(dti, a, &paths);
    float* c = dti.Centrality(paths, n);
    a.order.assign(std::max(n, kRandomOrderDraws), n);
    for (int v = 0; v < n; ++v) a.order[v] = v;
    for (int v = 0; v < n && c != nullptr; ++v) {
        int best = v;
        for (int u = v + 1; u < n; ++u)
            if (c[u] > c[best]) best = u;
        if (best != v) {
            std::swap(c[v], c[best]);
            std::swap(a.order[v], a.order[best]);
        }
    }

    // Random order: distinct region numbers 1..K from the run-time generator, x = rand() mod 100
    // (mod the next hundred above K for networks of more than 84 nodes).
    if (info.fSparsity == 10.0f) {
        const int draws = std::max(n, kRandomOrderDraws);
        const int modulus = (draws + 99) / 100 * 100;
        std::vector<char> taken(draws + 1, 0);
        for (int k = 0; k < draws;) {
            const int x = WinRand() % modulus;
            if (x >= 1 && x <= draws && !taken[x]) {
                taken[x] = 1;
                a.order[k++] = x - 1;
            }
        }
    }
}

void Remove(Attack& a, int node) {
    if (node < 0 || node >= a.n) return;
    for (int k = 0; k < a.n; ++k) {
        a.s[static_cast<size_t>(node) * a.n + k] = 0;
        a.s[static_cast<size_t>(k) * a.n + node] = 0;
    }
}

// Writes the curve into row 0 of the zeroed result.
float* StoreCurve(OwnedBuffer<float>& result, int n, const std::vector<double>& curve) {
    float* out = result.Renew(static_cast<size_t>(n) * n);
    for (int v = 0; v < n; ++v) out[v] = static_cast<float>(curve[v]);
    return out;
}

// The start both attacks share: inputs they cannot measure give a zero curve; otherwise the attack
// is prepared and measured under the DTI library's lock, and the curve is stored in `result`.
template <typename Measure>
float* RunAttack(KVQ_DTIProcessing& dti, OwnedBuffer<float>& result, float* weights, int* fibreCounts,
                 MATRIXINFO* info, Measure measure) {
    if (info == nullptr) return nullptr;
    const int n = std::max(info->nNodes, 0);
    std::vector<double> curve(n, 0.0);
    const int sign = info->nSign, method = info->nMethod;
    if (weights == nullptr || fibreCounts == nullptr || (sign != 1 && sign != 2) || (method != 0 && method != 2))
        return StoreCurve(result, n, curve);

    std::scoped_lock hold(dti);
    Attack a;
    a.n = n;
    Prepare(dti, weights, fibreCounts, *info, a);
    measure(a, sign, method, curve);
    return StoreCurve(result, n, curve);
}

}  // namespace

float* QZ_fMRIProcessing::RobustnessfNetwork(float* weights, int* fibreCounts, MATRIXINFO* info) {
    auto measure = [&](Attack& a, int sign, int method, std::vector<double>& curve) {
        const int n = a.n;
        for (int v = 0; v < n; ++v) {
            Remove(a, a.order[v]);
            int* paths = nullptr;
            const float* lengths = method == 2 ? StructuralPathLengths(*pDTIProcessing, a, &paths) : nullptr;
            int count = 0;
            for (int i = 0; i < n; ++i) {
                for (int j = 0; j < n; ++j) {
                    const size_t e = static_cast<size_t>(i) * n + j;
                    const bool supported = method == 0 ? a.s[e] > 0 : (a.s[e] == 0 && Joined(lengths, n, i, j));
                    if (supported && SignTest(a.w[e], sign)) {
                        ++count;
                        break;
                    }
                }
            }
            curve[v] = count / (n + 1e-9);
        }
    };
    return RunAttack(*pDTIProcessing, pAdjMatrix, weights, fibreCounts, info, measure);
}

float* QZ_fMRIProcessing::RobustnessEdge(float* weights, int* fibreCounts, MATRIXINFO* info) {
    auto measure = [&](Attack& a, int sign, int method, std::vector<double>& curve) {
        const int n = a.n;

        // Pairs above the diagonal with the chosen sign and support.
        auto countDirect = [&](const std::vector<int>& s, const std::vector<float>& w) {
            int e = 0;
            for (int i = 0; i < n; ++i)
                for (int j = i + 1; j < n; ++j) {
                    const size_t k = static_cast<size_t>(i) * n + j;
                    if (s[k] > 0 && SignTest(w[k], sign)) ++e;
                }
            return e;
        };
        auto countByPath = [&](const float* lengths) {
            int e = 0;
            for (int i = 0; i < n; ++i)
                for (int j = i + 1; j < n; ++j) {
                    const size_t k = static_cast<size_t>(i) * n + j;
                    if (fibreCounts[k] == 0 && SignTest(weights[k], sign) && Joined(lengths, n, i, j)) ++e;
                }
            return e;
        };

        int* paths = nullptr;
        double baseline;
        if (method == 0) {
            std::vector<int> input(fibreCounts, fibreCounts + static_cast<size_t>(n) * n);
            std::vector<float> inputWeights(weights, weights + static_cast<size_t>(n) * n);
            baseline = countDirect(input, inputWeights) + 1e-9;
        } else {
            baseline = countByPath(StructuralPathLengths(*pDTIProcessing, a, &paths)) + 1e-8;
        }
        for (int v = 0; v < n; ++v) {
            Remove(a, a.order[v]);
            const int e = method == 0 ? countDirect(a.s, a.w)
                                      : countByPath(StructuralPathLengths(*pDTIProcessing, a, &paths));
            curve[v] = e / baseline;
        }
    };
    return RunAttack(*pDTIProcessing, pAdjMatrix, weights, fibreCounts, info, measure);
}
