#pragma once
// The pieces every encoding builder shares: listing a matrix row into one of a region's lists, the
// descending exchange sort of a list, and the checks of the arguments the builders take.

#include "tavelon/tavelon_records.h"
#include "velmoran_common/records.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace tavelon {

inline constexpr int kListCapacity = 200;  // entries of one list, so also the largest region count

// Appends j to the list for every entry row[j] > 0 (strictly), j = 0 .. n - 1 in order; the entry
// becomes the list value when withValues. The list must be able to take n more entries.
void AppendPositiveEntries(const float* row, int n, DCMIOBAENCODEPAR& record, int list, bool withValues);

// Sorts count (index, value) pairs by value, descending, exactly by these steps: for each position
// p from the first to the last but one, each later position q in increasing order exchanges its
// pair with the pair now at p when its value is strictly greater. Equal values therefore end in the
// order these exchanges give (2a, 1b, 2c, 3d -> 3d, 2c, 2a, 1b), which the lists' order keeps.
void DescendingExchangeSort(int count, int* indexes, float* values);

// The message for a region count outside 1 .. 200, or empty when n is usable.
std::string RegionCountProblem(int n);

// The message for the arguments of a builder from both connection arrays: the region count's
// problem, then a missing array or settings; empty when they are usable.
std::string ConnectionArraysProblem(int n, const PBCONNPR* synchronous, const PBCONNPR* asynchronous,
                                    const CORRECTPAR* settings);

// The four tables of one encoding, list k's statistic in tables[k] (lists 0 and 1 from the input
// side of the synchronous and the asynchronous array, 2 and 3 from the output side). Each holds
// `size` floats copied from tableOf(k) as soon as it is made, since every statistics call replaces
// the buffer of the one before.
using ListTables = std::array<std::vector<float>, 4>;
template <typename TableOf>
ListTables CopyListTables(size_t size, TableOf&& tableOf) {
    ListTables tables;
    for (int k = 0; k < 4; ++k) {
        const float* table = tableOf(k);
        tables[static_cast<size_t>(k)].assign(table, table + size);
    }
    return tables;
}

// Appends the positive entries of block `block` (n x n floats, at block * n * n) of every table
// with their values: row i of table k goes to list k of records[i], i = 0 .. n - 1.
void AppendBlockRows(const ListTables& tables, size_t block, int n, DCMIOBAENCODEPAR* records);

}  // namespace tavelon
