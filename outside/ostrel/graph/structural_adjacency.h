#pragma once
// The structural adjacency of a fibre-count matrix at a sparsity: the proportional threshold of
// connectome analysis (keep the strongest fraction of the node pairs; Rubinov and Sporns,
// "Complex network measures of brain connectivity", NeuroImage 52, 2010), with the kept counts
// turned into lengths 1 / count, so that more fibres make a shorter edge (the same paper's
// weight-to-length conversion).

namespace ostrel {

// counts: n x n; only the pairs above the diagonal are read and the result is symmetric.
// The budget is k = floor(sparsity * n(n-1)/2) pairs. Pairs with a count of 0 or less are never
// edges; pairs whose count is at least the k-th largest positive count are kept (so a tie at the
// cut keeps every tied pair, and the result does not depend on the order of the pairs); a
// sparsity of 1 or more keeps every connected pair, one of 0 or less none.
// out (n x n): 1 / count for a kept pair, 10000 for any other pair, 0 on the diagonal.
void StructuralAdjacency(const int* counts, int n, float sparsity, float* out);

}  // namespace ostrel
