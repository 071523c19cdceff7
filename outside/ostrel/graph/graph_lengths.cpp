/*
 * Packs the edges of an n x n length matrix into compressed rows in one row-by-row pass, replacing
 * whatever the caller's EdgeRows held.
 */
#include "graph/graph_lengths.h"

namespace ostrel {

void ReadEdgeRows(const float* lengths, int n, EdgeRows& rows) {
    rows.n = n;
    rows.begin.assign(static_cast<size_t>(n) + 1, 0);
    rows.target.clear();
    rows.length.clear();
    for (int i = 0; i < n; ++i) {
        const float* row = lengths + static_cast<size_t>(i) * n;
        for (int j = 0; j < n; ++j) {
            if (j != i && IsEdgeLength(row[j])) {
                rows.target.push_back(j);
                rows.length.push_back(static_cast<double>(row[j]));
            }
        }
        // A node without edges gets begin[i + 1] == begin[i], an empty range.
        rows.begin[i + 1] = static_cast<int>(rows.target.size());
    }
}

}  // namespace ostrel
