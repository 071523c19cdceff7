#include "mat_value_count.h"

std::optional<size_t> ClaimedValueCount(const size_t* sizes, int rank) {
    if (rank < 0 || (rank > 0 && sizes == nullptr)) return std::nullopt;
    // A size of 0 makes the variable empty whatever the others say, even when their product alone
    // would not fit.
    for (int d = 0; d < rank; ++d)
        if (sizes[d] == 0) return size_t{0};
    size_t count = 1;
    for (int d = 0; d < rank; ++d) {
        if (__builtin_mul_overflow(count, sizes[d], &count)) return std::nullopt;
    }
    return count;
}

bool DataHoldsClaimedValues(const size_t* sizes, int rank, size_t bytesHeld, size_t bytesPerValue) {
    const std::optional<size_t> count = ClaimedValueCount(sizes, rank);
    if (!count) return false;
    size_t bytesNeeded = 0;
    if (__builtin_mul_overflow(*count, bytesPerValue, &bytesNeeded)) return false;
    return bytesHeld >= bytesNeeded;
}
