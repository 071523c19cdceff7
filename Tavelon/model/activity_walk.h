#pragma once
// The time-domain model's step: chosen regions are driven, and the change spreads breadth-first over
// the output lists (lists 2 and 3), every region reached taking the node rule once. The task
// activations of subjects and groups and the time-domain simulations all run this one walk.
//
// Node rule of region r (record R): v = R.constant + S0 - S1 (+ drive), S0 the sum over list 0 of
// coefficient * value of the listed region, S1 the same over list 1; each product is a float times
// a float (rounded to float), the sums and v are double, v is stored as a float and 0 is stored
// when that float is below 0. Values are read as they stand, so a region updated earlier in the
// same step contributes its new value.
//
// Propagation as the model defines it: prev starts at the caller's base count (the regions with an
// input list, plus what the operation adds); a pass expands every region reached in the previous
// pass (the driven regions at first), in region order, over list 2 then list 3, updating each
// target not yet updated in this step and counting every reach; the walk stops when the number of
// regions driven or updated in the step equals prev, else prev takes that number and another pass
// runs. The stop rule is kept as the model has it: when the count after a pass happens to equal the
// base count, the walk stops although further regions may be reachable.

#include <cstdint>
#include <vector>

#include "velmoran_common/records.h"

namespace tavelon {

// Block (phase) energy E(a) = 1 / (1 + 10^-a) + 1 / (1 + e^-a) + log10(1 + a^2) + 0.1 a.
double BlockEnergy(double a);
// Signed logarithm L(a) = log10(|a| + 1) for a > 0, else -log10(|a| + 1) (so L(0) is -0).
double SignedLogEnergy(double a);

// The node rule (see above).
float NodeRuleValue(const MLREGPAR& record, const float* values);

// Number of regions whose list 0 or list 1 is not empty.
int InputRegionCount(const MLREGPAR* model, int n);

class ActivityWalk {
public:
    explicit ActivityWalk(int n);

    // Takes the model's n records (their lists are copied into compact arrays, so a step reads a
    // few kilobytes rather than n records of 6 kB) and sets the node values to their initial values;
    // nothing flagged.
    void Reset(const MLREGPAR* model);
    // A new step: clears the update flags and both frontiers.
    void BeginStep();
    // Drives region r: the node rule plus `drive`, then flagged and put on the frontier. A region
    // driven twice takes both drives in turn, the second reading the first's value.
    void Drive(int r, double drive);
    // Spreads the step's drives over the output lists (see above).
    void Propagate(int baseCount);
    // Adds w(value) / (steps + 1e-6) of every region into sums[0 .. n - 1]: w the identity, or
    // the signed square x * |x| when signedSquare is set.
    void Accumulate(double* sums, int steps, bool signedSquare = false) const;

    void ClearFlags();
    float* Values() { return m_values.data(); }
    const float* Values() const { return m_values.data(); }
    int Regions() const { return m_n; }

private:
    double InputSum(int r, int list) const;
    float RuleValue(int r) const;

    int m_n;
    // The model's lists: inputs of region r in list l at [m_inputStart[2r + l], m_inputStart[2r + l + 1]),
    // outputs (list 2, then list 3) at [m_outputStart[r], m_outputStart[r + 1]).
    std::vector<double> m_constant;
    std::vector<int32_t> m_inputStart, m_inputIndex, m_outputStart, m_outputIndex;
    std::vector<float> m_inputCoefficient;
    int m_updated = 0;               // regions flagged in this step
    std::vector<float> m_values;     // node values, carried from step to step
    std::vector<uint8_t> m_flagged;  // driven or updated in this step
    std::vector<int32_t> m_frontier; // reaches of the previous pass (a region above 0 is expanded)
    std::vector<int32_t> m_reached;  // reaches of the current pass
};

// One drive of a simulation phase: the region and the factor of the stimulus it takes.
struct PhaseDrive {
    int region = 0;
    double factor = 1.0;
};

// A phase of `steps` steps from the walk's present values: every step drives `drives` in order with
// stimulus[t] * factor (0 when stimulus is null), propagates from `baseCount` and accumulates
// into sums (signed squares when signedSquare is set).
void RunPhase(ActivityWalk& walk, const std::vector<PhaseDrive>& drives, const float* stimulus, int steps,
              int baseCount, bool signedSquare, double* sums);

}  // namespace tavelon
