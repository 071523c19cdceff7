#pragma once
// A false-discovery-rate cut on a list of t values, in the step-down form of Benjamini and
// Hochberg's ranks (J R Stat Soc B 57:289, 1995): sorted p values are walked from the smallest
// while p(i) <= i * q / n.

namespace tavelon {

// p(i) = one-sided p of t[i] with n - 1 degrees of freedom; the walk over the ascending p values
// stops at the first p(i) above (i + 1) q / n. Returns the (k)-th largest t value for the k p
// values that passed, or 0 when none passed. Sorts the caller's t values ascending in place.
// n below 1 or no array gives 0.
float FDRThreshold(float* t, int n, float q);

}  // namespace tavelon
