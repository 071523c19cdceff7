#include "statistics/incomplete_beta.h"

#include "velmoran_common/message_sink.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>

namespace tavelon {

double LogGamma(double x) {
    static const double coef_const[6] = {76.18009173,  -86.50532033,   24.01409822,
                                         -1.231739516, 0.00120858003, -5.36382e-6};
    double y = x - 1.0;
    double tmp = y + 5.5;
    tmp = (y + 0.5) * std::log(tmp) - tmp;
    double ser = 1.0;
    for (double c : coef_const) {
        y += 1.0;
        ser += c / y;
    }
    return tmp + std::log(2.50662827465 * ser);
}

namespace {

// The fraction needs about sqrt(max(a, b)) rounds; a million covers any sample a study can have.
constexpr int kMaxFractionRounds = 1000000;

void ReportUnconvergedFraction(double a, double b, double x) {
    // Said once per run: a p value from a fraction that ran out of rounds is only approximate.
    static std::once_flag said;
    std::call_once(said, [&] {
        StderrMessageSink().ShowMessage("The incomplete beta function did not converge for a = " + std::to_string(a) +
                                        ", b = " + std::to_string(b) + ", x = " + std::to_string(x) +
                                        "; the p values of such tests are approximate.",
                                        std::string(), MessageSeverity::Warning);
    });
}

}  // namespace

double IncompleteBetaCF(double a, double b, double x) {
    const double qab = a + b;
    const double qap = a + 1.0;
    const double qam = a - 1.0;
    double am = 1.0, bm = 1.0, az = 1.0;
    double bz = 1.0 - qab * x / qap;
    for (int m = 1; m <= kMaxFractionRounds; ++m) {
        const double em = m;
        const double tem = 2.0 * em;
        double d = em * (b - em) * x / ((qam + tem) * (a + tem));
        const double ap = az + d * am;
        const double bp = bz + d * bm;
        d = -(a + em) * (qab + em) * x / ((a + tem) * (qap + tem));
        const double app = ap + d * az;
        const double bpp = bp + d * bz;
        const double aold = az;
        am = ap / bpp;
        bm = bp / bpp;
        az = app / bpp;
        bz = 1.0;
        if (std::fabs(az - aold) < 1e-7 * std::fabs(az)) return az;
    }
    ReportUnconvergedFraction(a, b, x);
    return az;
}

double IncompleteBeta(double x, double a, double b) {
    if (std::isnan(x) || !(a > 0.0) || !(b > 0.0)) return std::numeric_limits<double>::quiet_NaN();
    if (x <= 0.0) return 0.0;
    if (x >= 1.0) return 1.0;
    const double bt = std::exp(LogGamma(a + b) - LogGamma(a) - LogGamma(b) + a * std::log(x) +
                               b * std::log(1.0 - x));
    if (x < (a + 1.0) / (a + b + 2.0)) return bt * IncompleteBetaCF(a, b, x) / a;
    return 1.0 - bt * IncompleteBetaCF(b, a, 1.0 - x) / b;
}

namespace {

// One extrapolation to h -> 0 of the values y[0..count-1] taken at step sizes h[0..count-1], by
// the Bulirsch-Stoer rational-function tableau (Numerical Recipes §3.2, ratint), in h squared
// because the error of the trapezoid rule is a series in even powers of h.
double RationalExtrapolation(const double* h, const double* y, int count) {
    constexpr double kTiny = 1e-25;
    double c[16], d[16];
    int nearest = 0;
    double bestDistance = std::fabs(h[0] * h[0]);
    for (int i = 0; i < count; ++i) {
        const double distance = std::fabs(h[i] * h[i]);
        if (distance == 0.0) return y[i];
        if (distance < bestDistance) {
            nearest = i;
            bestDistance = distance;
        }
        c[i] = y[i];
        d[i] = y[i] + kTiny;
    }
    double result = y[nearest--];
    for (int m = 1; m < count; ++m) {
        for (int i = 0; i < count - m; ++i) {
            const double w = c[i + 1] - d[i];
            const double hh = h[i + m] * h[i + m];
            double t = (h[i] * h[i]) * d[i] / hh;
            double dd = t - c[i + 1];
            if (dd == 0.0) return result;  // a pole of the interpolating function: keep the last value
            dd = w / dd;
            d[i] = c[i + 1] * dd;
            c[i] = t * dd;
        }
        result += (2 * (nearest + 1) < (count - m)) ? c[nearest + 1] : d[nearest--];
    }
    return result;
}

}  // namespace

double BetaIntegral(double a, double b) {
    if (!(a > 0.0) || !(b > 0.0)) return std::numeric_limits<double>::quiet_NaN();
    auto integrand = [a, b](double t) {
        const double v = std::pow(t, a - 1.0) * std::pow(1.0 - t, b - 1.0);
        return std::isfinite(v) ? v : 0.0;  // an integrable singularity at an end point adds nothing
    };
    constexpr int kLevels = 10;
    double steps[kLevels + 1];
    double sums[kLevels + 1];
    double trapezoid = 0.5 * (integrand(0.0) + integrand(1.0));
    double previous = trapezoid;
    int intervals = 1;
    for (int level = 0; level < kLevels; ++level) {
        // The midpoints of the current intervals refine the trapezoid value to twice the points.
        const double width = 1.0 / intervals;
        double midpointSum = 0.0;
        for (int k = 0; k < intervals; ++k) midpointSum += integrand((k + 0.5) * width);
        trapezoid = 0.5 * (trapezoid + midpointSum * width);
        intervals *= 2;
        steps[level] = 1.0 / intervals;
        sums[level] = trapezoid;
        const int used = std::min(level + 1, 5);  // a short tableau of the finest levels
        const double estimate = RationalExtrapolation(steps + level + 1 - used, sums + level + 1 - used, used);
        if (level > 0 && std::fabs(estimate - previous) < 1e-10) return estimate;
        previous = estimate;
    }
    return previous;
}

double InverseIncompleteBeta(double p, double a, double b) {
    if (std::isnan(p) || !(a > 0.0) || !(b > 0.0)) return std::numeric_limits<double>::quiet_NaN();
    if (p <= 0.0) return 0.0;
    if (p >= 1.0) return 1.0;
    const double eps = std::ldexp(1.0, -39);
    const double beta = BetaIntegral(a, b);
    double x = std::clamp(a / (a + b), eps, 1.0 - eps);
    for (int iteration = 0; iteration < 100; ++iteration) {
        const double value = std::min(IncompleteBeta(x, a, b), 1.0) - p;
        const double density = std::pow(x, a - 1.0) * std::pow(1.0 - x, b - 1.0) / beta;
        const double step = value / density;
        const double next = x - step;
        if (next <= 0.0)
            x = x / 10.0;
        else if (next >= 1.0)
            x = 1.0 - (1.0 - x) / 10.0;
        else
            x = next;
        // The size of the step decides convergence, whichever way it went.
        if (!(std::fabs(step) > eps && std::fabs(step) > eps * std::fabs(x))) break;
    }
    return x;
}

}  // namespace tavelon
