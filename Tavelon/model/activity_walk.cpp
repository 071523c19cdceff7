// The model's step walk, node rule and energy transforms (activity_walk.h).
#include "model/activity_walk.h"

#include <algorithm>
#include <cmath>

namespace tavelon {

// At a = 0 the two sigmoids give 0.5 each and the other terms 0, so E(0) = 1. For a far below zero
// the power and the exponential grow to infinity and their quotients become 0, which leaves the
// logarithm and 0.1 a.
double BlockEnergy(double a) {
    return 1.0 / (1.0 + std::pow(10.0, -a)) + 1.0 / (1.0 + std::exp(-a)) + std::log10(1.0 + a * a) + 0.1 * a;
}

double SignedLogEnergy(double a) {
    const double magnitude = std::log10(std::fabs(a) + 1.0);
    return a > 0.0 ? magnitude : -magnitude;
}

namespace {

// Sum over one input list of float products, accumulated in double.
double ListSum(const MLREGPAR& record, int list, const float* values) {
    double sum = 0.0;
    const int count = record.nCount[list];
    for (int m = 0; m < count; ++m) {
        // The product is rounded to float before it enters the double sum; InputSum has to round
        // the same way, or the walk and NodeRuleValue would drift apart in the last digits.
        const float product = record.fCoef[list][m] * values[record.nIndex[list][m]];
        sum += product;
    }
    return sum;
}

// The comparison comes after the narrowing to float. A NaN fails it and is returned as it is.
float Clipped(double v) {
    const float stored = static_cast<float>(v);
    return stored < 0.0f ? 0.0f : stored;
}

}  // namespace

float NodeRuleValue(const MLREGPAR& record, const float* values) {
    const double s0 = ListSum(record, 0, values);
    const double s1 = ListSum(record, 1, values);
    return Clipped(static_cast<double>(record.fConstant) + s0 - s1);
}

int InputRegionCount(const MLREGPAR* model, int n) {
    int count = 0;
    for (int i = 0; i < n; ++i)
        if (model[i].nCount[0] > 0 || model[i].nCount[1] > 0) ++count;
    return count;
}

// Only the per-region state is sized here; the start tables stay empty until Reset, so Reset must
// run before the first Drive.
ActivityWalk::ActivityWalk(int n)
    : m_n(n), m_values(n, 0.0f), m_flagged(n, 0), m_frontier(n, 0), m_reached(n, 0) {}

void ActivityWalk::Reset(const MLREGPAR* model) {
    m_constant.resize(m_n);
    // Each table opens with 0 and then takes one end per list, giving 2n + 1 input starts and n +
    // 1 output starts. With 3 and 2 inputs, region 0 yields 0, 3, 5, so its list 1 is the range 3
    // .. 4.
    m_inputStart.assign(1, 0);
    m_inputIndex.clear();
    m_inputCoefficient.clear();
    m_outputStart.assign(1, 0);
    m_outputIndex.clear();
    for (int i = 0; i < m_n; ++i) {
        const MLREGPAR& record = model[i];
        m_values[i] = record.fInitial;
        m_constant[i] = record.fConstant;
        for (int list = 0; list < 2; ++list) {
            m_inputIndex.insert(m_inputIndex.end(), record.nIndex[list], record.nIndex[list] + record.nCount[list]);
            m_inputCoefficient.insert(m_inputCoefficient.end(), record.fCoef[list],
                                      record.fCoef[list] + record.nCount[list]);
            m_inputStart.push_back(static_cast<int32_t>(m_inputIndex.size()));
        }
        // The two output lists can share one range because propagation treats them alike; the
        // input lists stay apart because list 1 is subtracted.
        for (int list = 2; list < 4; ++list)
            m_outputIndex.insert(m_outputIndex.end(), record.nIndex[list], record.nIndex[list] + record.nCount[list]);
        m_outputStart.push_back(static_cast<int32_t>(m_outputIndex.size()));
    }
    ClearFlags();
}

void ActivityWalk::ClearFlags() {
    std::fill(m_flagged.begin(), m_flagged.end(), 0);
    m_updated = 0;
}

void ActivityWalk::BeginStep() {
    ClearFlags();
    std::fill(m_frontier.begin(), m_frontier.end(), 0);
    std::fill(m_reached.begin(), m_reached.end(), 0);
}

// The same float products and double sum, in list order, as ListSum on the record.
double ActivityWalk::InputSum(int r, int list) const {
    double sum = 0.0;
    const int end = m_inputStart[2 * r + list + 1];
    for (int k = m_inputStart[2 * r + list]; k < end; ++k) {
        const float product = m_inputCoefficient[k] * m_values[m_inputIndex[k]];
        sum += product;
    }
    return sum;
}

float ActivityWalk::RuleValue(int r) const { return Clipped(m_constant[r] + InputSum(r, 0) - InputSum(r, 1)); }

void ActivityWalk::Drive(int r, double drive) {
    m_values[r] = Clipped(m_constant[r] + InputSum(r, 0) - InputSum(r, 1) + drive);
    // A repeated drive recomputes the value but is counted once, so m_updated stays the number of
    // distinct regions that the stop test in Propagate compares.
    if (!m_flagged[r]) {
        m_flagged[r] = 1;
        ++m_updated;
    }
    m_frontier[r] = 1;
}

void ActivityWalk::Propagate(int baseCount) {
    // Take a chain 0 -> 1 -> 2 where regions 1 and 2 have inputs, and drive region 0. With
    // baseCount 2 the first pass raises the count from 1 to 2 and the walk ends before region 2;
    // with baseCount 3 it goes on, updates region 2 and ends after the third pass.
    int prev = baseCount;
    for (;;) {
        for (int i = 0; i < m_n; ++i) {
            if (m_frontier[i] <= 0) continue;
            const int end = m_outputStart[i + 1];
            for (int k = m_outputStart[i]; k < end; ++k) {
                const int target = m_outputIndex[k];
                if (!m_flagged[target]) {
                    m_values[target] = RuleValue(target);
                    m_flagged[target] = 1;
                    ++m_updated;
                }
                // Flagged targets are counted too, so on a cycle the frontier need not run empty;
                // the loop ends because the update count can grow no further than m_n.
                ++m_reached[target];
            }
        }
        m_frontier.swap(m_reached);
        std::fill(m_reached.begin(), m_reached.end(), 0);
        if (m_updated == prev) return;
        prev = m_updated;
    }
}

void ActivityWalk::Accumulate(double* sums, int steps, bool signedSquare) const {
    // The small addend keeps the divisor above zero for steps = 0 and makes a phase's sum a hair
    // less than the mean: four steps at 1.0 give 4 / 4.000001.
    const double divisor = static_cast<double>(steps) + 0.000001;
    for (int i = 0; i < m_n; ++i) {
        const double x = m_values[i];
        const double w = signedSquare ? (x >= 0.0 ? x * x : -(x * x)) : x;
        sums[i] += w / divisor;
    }
}

void RunPhase(ActivityWalk& walk, const std::vector<PhaseDrive>& drives, const float* stimulus, int steps,
              int baseCount, bool signedSquare, double* sums) {
    // Node values and sums are not reset here, so successive phases continue from each other and
    // add into the same sums unless the caller clears them.
    for (int t = 0; t < steps; ++t) {
        walk.BeginStep();
        // All drives are applied before the spread starts. Without a stimulus a region is still
        // driven with 0, which recomputes it and puts it on the frontier, so the propagation has
        // somewhere to start.
        for (const PhaseDrive& d : drives)
            walk.Drive(d.region, stimulus != nullptr ? static_cast<double>(stimulus[t]) * d.factor : 0.0);
        walk.Propagate(baseCount);
        walk.Accumulate(sums, steps, signedSquare);
    }
}

}  // namespace tavelon
