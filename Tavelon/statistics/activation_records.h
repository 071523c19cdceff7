#pragma once
// Activation records (ACTIVEPAR) from region-by-region two-sample tests, and the sample tables the
// tests read from energy records.

#include <vector>

#include "velmoran_common/records.h"

namespace tavelon {

// The two-sample test of every region (region_tests.h) written into records[0 .. n - 1]: the mean
// difference in the test's direction for every region; the chosen t where the region passes the
// corrected threshold (method, alpha) over all regions tested, or for every region when `correct`
// is false. Other records are not touched.
void TwoSampleActivation(const double* a, int mA, const double* b, int mB, int n, int direction, int method,
                         float alpha, bool correct, ACTIVEPAR* records);

// One field of `count` consecutive samples of an energy table from sample `first` on, as a
// subject-major table (value k * n + r is sample first + k of region r).
enum class EnergyField { Rest, Task, Activation, RestMinusTask };
std::vector<double> EnergySamples(const ENERGYPAR* table, int first, int count, int n, EnergyField field);

}  // namespace tavelon
