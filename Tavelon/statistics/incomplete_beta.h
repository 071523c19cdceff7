#pragma once
// The regularised incomplete beta function and its helpers, the numeric base of every t and F
// p value of the processing library. The continued fraction, its tolerance and the six-term
// Lanczos series are those of Press et al., "Numerical Recipes in C", 2nd ed., §6.1 and §6.4.

namespace tavelon {

// ln Gamma(x) for x > 0 by the six-term Lanczos series (about ten correct digits).
double LogGamma(double x);

// The continued fraction of I_x(a, b) by the even/odd recurrence, to the relative tolerance 1e-7.
// It runs until it converges (about sqrt(max(a, b)) rounds); should a million rounds ever run out,
// the last value is returned and a message says the p values are approximate.
double IncompleteBetaCF(double a, double b, double x);

// I_x(a, b). x = 0 gives 0 and x = 1 gives 1; x outside [0, 1] is clamped to it; a or b not
// positive (or any NaN argument) gives NaN.
double IncompleteBeta(double x, double a, double b);

// The complete beta integral B(a, b) by extrapolated midpoint/trapezoid sums (at most 10 levels,
// stopping when two extrapolations agree within 1e-10).
double BetaIntegral(double a, double b);

// The x in [0, 1] with I_x(a, b) = p, by at most 100 Newton steps from a / (a + b).
double InverseIncompleteBeta(double p, double a, double b);

}  // namespace tavelon
