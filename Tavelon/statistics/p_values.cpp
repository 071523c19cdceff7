/*
 * Maps t and F statistics to arguments of IncompleteBeta, settling NaN, infinite and out-of-range
 * inputs first.
 */
#include "statistics/p_values.h"

#include <cmath>

#include "statistics/incomplete_beta.h"

namespace tavelon {

double TTestPValue(double t, double df) {
    if (std::isnan(t) || !(df > 0.0)) return 1.0;
    if (std::fabs(t) < 1e-9) return 0.5;
    if (std::isinf(t)) return 0.0;
    return IncompleteBeta(df / (df + t * t), df / 2.0, 0.5);
}

double FTestPValue(float F, int df1, int df2) {
    if (std::isnan(F) || df1 < 1 || df2 < 1) return 1.0;
    // Minus infinity would otherwise make x a negative zero and p 0, the opposite of the 1 it gets
    // here.
    if (std::isinf(F)) return F > 0.0f ? 0.0 : 1.0;
    const double x = df2 / (df2 + df1 * static_cast<double>(F) + 1e-12);
    return IncompleteBeta(x, df2 / 2.0, df1 / 2.0);
}

}  // namespace tavelon
