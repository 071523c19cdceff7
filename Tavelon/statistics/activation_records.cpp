/*
 * Runs one two-sample test per region and copies the results into activation records, and
 * separately pulls one energy quantity out of a record table into the flat sample layout such
 * tests read.
 */
#include "statistics/activation_records.h"

#include <cstddef>

#include "statistics/region_tests.h"

namespace tavelon {

// A region that fails the threshold, or was not tested when correct is false, keeps the fValue it
// had, so callers should initialise the records first.
void TwoSampleActivation(const double* a, int mA, const double* b, int mB, int n, int direction, int method,
                         float alpha, bool correct, ACTIVEPAR* records) {
    if (records == nullptr || n < 1) return;
    const RegionTests tests = TwoSampleRegionTests(a, mA, b, mB, n, direction);
    const std::vector<char> significant = SignificantRegions(tests, method, alpha);
    for (int r = 0; r < n; ++r) {
        records[r].fMeanDiff = tests.difference[r];
        if (correct ? significant[r] != 0 : tests.tested[r] != 0) records[r].fValue = tests.t[r];
    }
}

std::vector<double> EnergySamples(const ENERGYPAR* table, int first, int count, int n, EnergyField field) {
    std::vector<double> samples;
    if (table == nullptr || count < 1 || n < 1) return samples;
    samples.resize(static_cast<std::size_t>(count) * n);
    for (int k = 0; k < count; ++k)
        for (int r = 0; r < n; ++r) {
            // With n = 90, first = 2, k = 1, r = 5 this reads record 275 and fills sample 95;
            // first is unchecked, so the table must hold (first + count) * n records.
            const ENERGYPAR& e = table[static_cast<std::size_t>(first + k) * n + r];
            double value = 0.0;
            switch (field) {
                case EnergyField::Rest: value = e.dbRest; break;
                case EnergyField::Task: value = e.dbTask; break;
                case EnergyField::Activation: value = e.dbActivation; break;
                case EnergyField::RestMinusTask: value = e.dbRest - e.dbTask; break;
            }
            samples[static_cast<std::size_t>(k) * n + r] = value;
        }
    return samples;
}

}  // namespace tavelon
