#pragma once
// One-way analysis of variance of three groups (Fisher), guarded by Levene's test of equal
// variances on absolute deviations from the group means (Levene 1960), with post hoc comparisons of
// the pairs (1, 3), (2, 3) and (1, 2) and the corrected threshold over each pair's tests.
//
// The post hoc statistic is the library's own: t = (m_a - m_b) / (sqrt((SS_a + SS_b) / (n_a + n_b)
// (1 / n_a + 1 / n_b)) + 1e-11) with n_a + n_b - 1 degrees of freedom. Where Levene's test accepts
// equal variances, the F test decides whether a pair is compared; where it rejects them, the
// two-sample permutation test of the pair decides.

namespace tavelon {

// The statistics of one cell: sums, means and sums of squares accumulated and held in double, the
// two statistics as 32-bit floats (as the F p value takes them).
struct ThreeGroupCell {
    double mean[3];
    double sumOfSquares[3];  // squared deviations from the group mean
    float levene;           // W = (S - 3) between / (2 within + 1e-10)
    float anova;            // F = (S - 3) between / (2 within + 1e-8)
    double leveneP, anovaP; // upper tails of F(2, S - 3)
    bool equal[3];          // the group's values are all equal: its mean is that value, no variance
};

// values: the cell's S values in group order (size[0] of group 1, then group 2, then group 3).
// Where no group has variance both statistics are 0 with p 1.
ThreeGroupCell ThreeGroupCellOf(const float* values, const int size[3]);

// The pairs in slot order and the permutation gate of each (0.025 for every pair of the connection
// tests; the region-value test uses 0.05 for its first pair).
struct PostHocGates {
    float gate[3] = {0.025f, 0.025f, 0.025f};
};

// Tests every cell of x (subject s's value of cell u at x[s * cells + u], the three groups' subjects
// in order) and writes each pair's t where its p passes the pair's corrected threshold over all the
// cells tested (cells where some subject has a nonzero value and some group has variance) into
// slots[k * cells + u]; a pair whose two groups have no variance has no statistic; other slot
// cells are left as they are. Cells run on all cores; each permutation test draws from its own
// generator, so the result does not depend on the number of threads. A group of fewer than two
// subjects leaves the slots untouched: the statistics are not defined.
void ThreeGroupAnova(const float* x, long long cells, const int size[3], int method, float alpha,
                     const PostHocGates& gates, float* slots, int threads = 0);

}  // namespace tavelon
