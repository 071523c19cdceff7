#pragma once
// Cramer's rule for many right-hand sides against one matrix, with the determinants of the
// elimination without row exchanges (QZ_fMRIProcessing::Determinant10), bit for bit.
//
// Replacing column j of A by b leaves the elimination steps 0..j-1 unchanged for every other
// column: each step reads only its pivot column (to find the pivot and a repair row), the pivot row
// and the entries of the pivot column below it. So the state of A before each step is computed once,
// and for each b and j only column j is carried through steps 0..j-1 before the elimination goes on
// from step j on the whole matrix. Every entry sees the operations of the whole elimination, in the
// same order, so each numerator equals Determinant10 of the replaced matrix exactly.

class SharedPrefixCramer {
public:
    // A: n x n (n <= 10) with row stride 10. Usable() is false when A's own elimination meets a
    // zero pivot (its determinant is then 0 and no coefficient is solved).
    SharedPrefixCramer(int n, const double* a);
    bool Usable() const { return m_usable; }
    // Determinant10 of A with column j (0 <= j < n) replaced by b[0..n-1].
    double ReplacedDeterminant(int j, const double* b) const;

private:
    int m_n = 0;
    bool m_usable = false;
    double m_before[10][100] = {};  // A before step q (after the row updates of steps 0..q-1)
    int m_repair[10] = {};          // the row added to row q at step q, or -1
    double m_pivot[10] = {};        // row q's pivot after its repair
};
