#pragma once
// The multiple-comparison correction every corrected test of the library applies: Bonferroni,
// the false-discovery rate of Benjamini and Hochberg (J R Stat Soc B 57:289, 1995, step-up), or
// none. It turns the p values of all tests performed into one threshold T; a test is significant
// when its p <= T.

namespace tavelon {

enum CorrectionMethod { kBonferroni = 0, kFalseDiscoveryRate = 1, kNoCorrection = 2 };

// T for the m p values (sorted ascending in place for the false-discovery rate):
//   Bonferroni: alpha / m;
//   false-discovery rate: p(k) of the largest rank k with p(k) <= alpha k / m;
//   none: alpha.
// When no test can pass (no p values, no qualifying rank, an unknown method) T is -1, which no p
// value meets.
float CorrectedPThreshold(float* p, int m, int method, float alpha);

}  // namespace tavelon
