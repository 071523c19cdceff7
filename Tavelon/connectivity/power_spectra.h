#pragma once
// Region power values: each region's share of the summed signal power of all regions, Fisher-z
// transformed. A region's "power" is the sum of the squared real parts of the first 256 values of
// the 512-point transform of its zero-padded mean series, divided by 256 (the imaginary parts do
// not enter; stored values rely on this definition).

namespace tavelon {

// The transform length and the number of frequency values summed.
inline constexpr int kPowerTransformLength = 512;
inline constexpr int kPowerFrequencies = 256;

// (re[0]^2 + ... + re[255]^2) / 256.
double RealPartPower(const double* re);

// z[s] = atanh(P[s] / (P[0] + ... + P[n-1] + e)) for s = 0 .. n - 1, written as
// 0.5 ln((1 + f) / (1 - f)); e is 1e-10 for float series and 1e-12 for 16-bit series.
void PowerShareFisherZ(const double* powers, int n, double e, double* z);

}  // namespace tavelon
