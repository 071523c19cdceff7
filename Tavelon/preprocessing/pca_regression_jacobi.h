#pragma once
// Eigen-decomposition of a small symmetric matrix by Jacobi rotations (Jacobi 1846; see Golub & Van
// Loan, Matrix Computations, section 8.5), with the rotation formula and stopping rule of the
// principal-component regression, working in caller-provided arrays (no allocation), so it can run
// for every voxel.
//
// matrix: n x n row-major, symmetric. work: n x n scratch. values: n eigenvalues in descending order.
// vectors: n x n row-major, column j the eigenvector of values[j]. Rotations stop when the largest
// off-diagonal magnitude is below tolerance or after maxIterations rotations. Returns the number of
// leading components whose share of sum |lambda| first exceeds 0.95 (n when it never does).
int JacobiEigenInto(const double* matrix, int n, int maxIterations, double tolerance, double* work, double* values,
                    double* vectors);
