#pragma once
// How many cells the statistics' region matrices hold: n x n for n regions, and (n + 2) x (n + 2) for
// the tables that store a matrix with two more rows and columns.

#include <cstddef>

inline size_t Cells(int n) { return n > 0 ? static_cast<size_t>(n) * n : 0; }
inline size_t TableCells(int n) { return n > 0 ? static_cast<size_t>(n + 2) * (n + 2) : 0; }
