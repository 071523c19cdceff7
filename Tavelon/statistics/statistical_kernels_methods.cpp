// The statistical building blocks as members of the implementation object. They keep no state, so
// each one is the kernel of the same name in statistics/.
#include "QZ_fMRIProcessing.h"
#include "statistics/fdr_threshold.h"
#include "statistics/incomplete_beta.h"
#include "statistics/p_values.h"
#include "statistics/permutation_p_value.h"
#include "statistics/value_sort.h"

// The tavelon:: qualifier is required: inside a member, a bare QuickSort would find the member
// itself and recurse without end. The same holds for each wrapper below.
void QZ_fMRIProcessing::QuickSort(float* values, int lo, int hi) { tavelon::QuickSort(values, lo, hi); }

int QZ_fMRIProcessing::QuickSortPartition(float* values, int lo, int hi) {
    return tavelon::QuickSortPartition(values, lo, hi);
}

double QZ_fMRIProcessing::TTestPValue(double t, double df) { return tavelon::TTestPValue(t, df); }

double QZ_fMRIProcessing::IncompleteBeta(double x, double a, double b) { return tavelon::IncompleteBeta(x, a, b); }

// x comes last here but first in IncompleteBeta. All three are doubles, so a swapped call compiles
// and gives a wrong value.
double QZ_fMRIProcessing::IncompleteBetaCF(double a, double b, double x) {
    return tavelon::IncompleteBetaCF(a, b, x);
}

double QZ_fMRIProcessing::LogGamma(double x) { return tavelon::LogGamma(x); }

// F is a float, so a double statistic is rounded to 32 bits before its tail is taken.
double QZ_fMRIProcessing::FTestPValue(float F, int df1, int df2) { return tavelon::FTestPValue(F, df1, df2); }

float QZ_fMRIProcessing::MeanOfArray(float* values, int count) { return tavelon::MeanOfArray(values, count); }

// Uses the two-argument kernel; ThreeGroupAnova calls the overload that also takes a generator and
// scratch buffers.
float QZ_fMRIProcessing::PermutationTest(SAMPLEPAR* group1, SAMPLEPAR* group2) {
    return tavelon::PermutationTest(group1, group2);
}

float QZ_fMRIProcessing::FDRThreshold(float* t, int n, float q) { return tavelon::FDRThreshold(t, n, q); }

double QZ_fMRIProcessing::InverseIncompleteBeta(double p, double a, double b) {
    return tavelon::InverseIncompleteBeta(p, a, b);
}

double QZ_fMRIProcessing::BetaIntegral(double a, double b) { return tavelon::BetaIntegral(a, b); }
