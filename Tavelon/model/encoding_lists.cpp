// Listing, sorting and argument checks shared by the encoding builders.
#include "model/encoding_lists.h"

#include <utility>

namespace tavelon {

// New entries go behind those already listed, so repeated calls extend a list.
void AppendPositiveEntries(const float* row, int n, DCMIOBAENCODEPAR& record, int list, bool withValues) {
    int count = record.nCount[list];
    for (int j = 0; j < n; ++j) {
        // The negated test also skips NaN, which a plain row[j] <= 0 would let through.
        if (!(row[j] > 0.0f)) continue;
        record.nIndex[list][count] = j;
        if (withValues) record.fValue[list][count] = row[j];
        ++count;
    }
    record.nCount[list] = count;
}

// The header's example runs 2a 1b 2c 3d, then 3d 1b 2c 2a, 3d 2c 1b 2a and 3d 2c 2a 1b. A stable
// sort would put 2a before 2c, so it can't stand in for these loops.
void DescendingExchangeSort(int count, int* indexes, float* values) {
    for (int p = 0; p + 1 < count; ++p)
        for (int q = p + 1; q < count; ++q)
            if (values[q] > values[p]) {
                std::swap(values[p], values[q]);
                std::swap(indexes[p], indexes[q]);
            }
}

std::string RegionCountProblem(int n) {
    if (n >= 1 && n <= kListCapacity) return {};
    return "The network model takes 1 to 200 regions; " + std::to_string(n) + " were given.";
}

std::string ConnectionArraysProblem(int n, const PBCONNPR* synchronous, const PBCONNPR* asynchronous,
                                    const CORRECTPAR* settings) {
    // The count is checked first, so its message wins when several arguments are bad.
    if (std::string problem = RegionCountProblem(n); !problem.empty()) return problem;
    if (synchronous == nullptr || asynchronous == nullptr || settings == nullptr)
        return "The encoding lists need both connection arrays and the statistics settings.";
    return {};
}

void AppendBlockRows(const ListTables& tables, size_t block, int n, DCMIOBAENCODEPAR* records) {
    // Floats per block: with n = 3, row 1 of block 2 starts at 2 * 9 + 1 * 3 = 21.
    const size_t cells = static_cast<size_t>(n) * n;
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k)
            AppendPositiveEntries(tables[static_cast<size_t>(k)].data() + block * cells + static_cast<size_t>(i) * n,
                                  n, records[i], k, true);
}

}  // namespace tavelon
