#pragma once
// p values of Student's t and Fisher's F statistics through the regularised incomplete beta
// function (Abramowitz & Stegun 26.5.27 and 26.6.2).

namespace tavelon {

// Two-sided p = P(|T| >= |t|) of Student's t with df degrees of freedom: I_{df/(df+t^2)}(df/2, 1/2).
// |t| < 1e-9 gives 0.5 (kept as the callers' tables rely on it). df not positive, or a NaN
// argument, gives 1.0: such a test has no evidence and is never significant.
double TTestPValue(double t, double df);

// Upper-tail p = P(F' >= F) of an F variable with df1 and df2 degrees of freedom:
// I_{df2/(df2+df1*F+1e-12)}(df2/2, df1/2). A degree of freedom below 1, or a NaN F, gives 1.0.
double FTestPValue(float F, int df1, int df2);

}  // namespace tavelon
