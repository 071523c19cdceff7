/*
 * Reduces per-subject connection records to one t value per cell and group, in two passes over
 * buffers the caller owns. The first pass writes one n x n matrix of weights per subject, either
 * thresholded (ConnectionStage) or merely present (PresentValueStage). GroupStage then reads the
 * same cell across a group's subjects. Between the passes 0 means "not kept", so a kept weight of
 * exactly 0 counts as absent. GroupStage finds subjects through layout.first, so the matrices must
 * lie packed in layout order, as listing all four groups in order gives.
 */
#include "statistics/connection_tests.h"

#include <algorithm>
#include <cmath>

#include "statistics/corrected_threshold.h"
#include "statistics/p_values.h"
#include "statistics/sample_spread.h"
#include "velmoran_common/parallel_for.h"

namespace tavelon {

namespace {
constexpr float kConnectionAbsent = 100000.0f;
}

// Groups lie back to back: sizes 10, -1, 5, 0 give first 0, 10, 10, 15 and total 15.
GroupLayout GroupLayoutOf(const CORRECTPAR& settings) {
    GroupLayout layout{};
    int next = 0;
    for (int g = 0; g < 4; ++g) {
        layout.first[g] = next;
        layout.size[g] = std::max(0, settings.nGrpSize[g]);
        next += layout.size[g];
    }
    layout.total = next;
    return layout;
}

// Leaving a group out skips its indexes: sizes 2, 1, 3, 2 with groups 0, 1, 3 give 0, 1, 2, 6, 7.
std::vector<int> SubjectsOfGroups(const GroupLayout& layout, std::initializer_list<int> groups) {
    std::vector<int> subjects;
    for (int g : groups)
        for (int k = 0; k < layout.size[g]; ++k) subjects.push_back(layout.first[g] + k);
    return subjects;
}

float ConnectionStageMatrix(const PBCONNPR* matrix, int n, int type, int method, float alpha, Orientation orientation,
                            float* result) {
    const int cells = n * n;
    // Cleared before the type check, so an unknown type still leaves a defined, all-zero matrix.
    std::fill(result, result + cells, 0.0f);
    const bool sync = type == 0 || type == 1;
    const bool async = type == 0 || type == 2;
    if (!sync && !async) return -1.0f;
    std::vector<float> list;
    list.reserve(static_cast<size_t>(cells) * (sync && async ? 2 : 1));
    for (int r = 0; r < cells; ++r) {
        // For type 0 both p values of a record enter one list and share one correction: with n =
        // 10 and none absent, Bonferroni divides alpha by 200.
        if (sync && matrix[r].fSynchP != kConnectionAbsent) list.push_back(matrix[r].fSynchP);
        if (async && matrix[r].fAsynchP != kConnectionAbsent) list.push_back(matrix[r].fAsynchP);
    }
    // The call may sort the list and lose its cell order, so the loop below reads each p from its
    // record again.
    const float threshold = CorrectedPThreshold(list.data(), static_cast<int>(list.size()), method, alpha);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const PBCONNPR& record = matrix[i * n + j];
            float& cell = result[orientation == Orientation::Output ? i * n + j : j * n + i];
            if (sync && record.fSynchP != kConnectionAbsent && record.fSynchP <= threshold) cell = record.fSynchWeight;
            if (async && record.fAsynchP != kConnectionAbsent && record.fAsynchP <= threshold) cell = record.fAsynchWeight;
        }
    }
    return threshold;
}

void ConnectionStage(const PBCONNPR* stack, int n, int type, int method, float alpha, Orientation orientation,
                     const std::vector<int>& subjects, float* result) {
    const long long cells = static_cast<long long>(n) * n;
    // Each k writes only its own block, so the subjects need no locking. Blocks follow the
    // position in the list, not the subject's number.
    ParallelFor(static_cast<int64_t>(subjects.size()), [&](int64_t begin, int64_t end) {
        for (int64_t k = begin; k < end; ++k)
            ConnectionStageMatrix(stack + subjects[k] * cells, n, type, method, alpha, orientation, result + k * cells);
    }, 1);
}

void OneSampleT(const float* values, int count, long long stride, float& t, float& p, double reference) {
    if (AllEqual(values, count, stride)) {  // no variance: no statistic
        t = 0.0f;
        p = 1.0f;
        return;
    }
    double sum = 0.0;
    for (int s = 0; s < count; ++s) sum += values[s * stride];
    const double mean = sum / (count + 1e-7);
    double q = 0.0;
    for (int s = 0; s < count; ++s) {
        const float deviation = static_cast<float>((values[s * stride] - mean) * (values[s * stride] - mean));
        q += deviation;
    }
    // Needs a count of at least 2, which GroupStage ensures. Values 1, 2, 3 give q = 2, e = sqrt(2
    // / 6) = 0.577 and, against 0, t = 3.46 with 2 degrees of freedom.
    const float e = static_cast<float>(std::sqrt(q / (static_cast<double>(count) * (count - 1))));
    // e can still be 0 for unequal values whose squared deviations vanish in float; the 1e-11
    // below then avoids a division by zero.
    const double tested = e != 0.0f ? mean - reference : mean;
    t = static_cast<float>(static_cast<float>(tested) / (e + 1e-11));
    p = static_cast<float>(TTestPValue(t, count - 1));
}

void GroupStage(const float* stage, int n, const GroupLayout& layout, const int slotOfGroup[4], int method,
                float alpha, float* slots, double reference) {
    const long long cells = static_cast<long long>(n) * n;
    std::vector<float> t(cells), p(cells);
    // One char per cell, because neighbouring elements of vector<bool> share storage and the
    // parallel writes would race. Cells marked 0 may hold t and p of an earlier group, so both
    // must be read only behind this flag.
    std::vector<char> tested(cells);
    std::vector<float> list;
    for (int g = 0; g < 4; ++g) {
        if (slotOfGroup[g] < 0) continue;
        const int size = layout.size[g];
        if (size < 2) continue;  // a group of one or none tests nothing
        const float* groupStage = stage + layout.first[g] * cells;
        ParallelFor(cells, [&](int64_t begin, int64_t end) {
            for (int64_t u = begin; u < end; ++u) {
                bool any = false;
                for (int s = 0; s < size && !any; ++s) any = groupStage[s * cells + u] != 0.0f;
                // Equal values in every subject have no variance: no test.
                tested[u] = any && !AllEqual(groupStage + u, size, cells);
                if (tested[u]) OneSampleT(groupStage + u, size, cells, t[u], p[u], reference);
            }
        });
        list.clear();
        for (long long u = 0; u < cells; ++u)
            if (tested[u]) list.push_back(p[u]);
        // Only the copy in the list may be reordered; p keeps cell order for the comparison below.
        const float threshold = CorrectedPThreshold(list.data(), static_cast<int>(list.size()), method, alpha);
        float* slot = slots + slotOfGroup[g] * cells;
        for (long long u = 0; u < cells; ++u)
            if (tested[u] && p[u] <= threshold) slot[u] = t[u];
    }
}

void PresentValueStage(const PBCONNPR* stack, int n, int type, int subjects, float* result) {
    const long long cells = static_cast<long long>(n) * n;
    const bool sync = type == 0 || type == 1;
    const bool async = type == 0 || type == 2;
    for (long long r = 0; r < cells * subjects; ++r) {
        float value = 0.0f;
        if (sync && stack[r].fSynchP != kConnectionAbsent) value = stack[r].fSynchWeight;
        // With type 0 a present asynchronous record replaces the synchronous weight even when its
        // own weight is 0.
        if (async && stack[r].fAsynchP != kConnectionAbsent) value = stack[r].fAsynchWeight;
        result[r] = value;
    }
}

// For n = 3 the stride is 5: matrix row 1 goes to elements 5 to 7, its region number 2 to element
// 9, and element 8 is not touched.
void LayOutTableSlot(const float* matrix, int n, float* slot) {
    const int stride = n + 2;
    for (int r = 0; r < n; ++r) {
        std::copy(matrix + static_cast<long long>(r) * n, matrix + static_cast<long long>(r + 1) * n,
                  slot + static_cast<long long>(r) * stride);
        slot[static_cast<long long>(r) * stride + n + 1] = static_cast<float>(r + 1);
    }
}

}  // namespace tavelon
