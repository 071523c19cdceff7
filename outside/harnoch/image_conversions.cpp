#include "image_conversions.h"

#include <algorithm>

namespace harnoch {

namespace {

// Sums of the window [i - size, i + size] along one line of n values (stride apart), positions
// outside the line taking the nearest end's value. Prefix sums keep it one pass whatever the size.
template <class In, class Out>
void LineWindowSums(const In* line, size_t stride, int n, int64_t size, std::vector<Out>& prefix, Out* out,
                    size_t outStride) {
    prefix.assign(static_cast<size_t>(n) + 1, 0);
    for (int i = 0; i < n; ++i) prefix[static_cast<size_t>(i) + 1] = prefix[static_cast<size_t>(i)] + line[i * stride];
    const Out first = line[0], last = line[static_cast<size_t>(n - 1) * stride];
    for (int64_t i = 0; i < n; ++i) {
        const int64_t lo = i - size, hi = i + size;
        const int64_t inLo = std::max<int64_t>(lo, 0), inHi = std::min<int64_t>(hi, n - 1);
        Out sum = prefix[static_cast<size_t>(inHi) + 1] - prefix[static_cast<size_t>(inLo)];
        if (lo < 0) sum += static_cast<Out>(-lo) * first;
        if (hi > n - 1) sum += static_cast<Out>(hi - (n - 1)) * last;
        out[static_cast<size_t>(i) * outStride] = sum;
    }
}

// sum / count rounded to the nearest integer, ties to even (count > 0).
int32_t RoundedQuotient(__int128 sum, __int128 count) {
    __int128 q = sum / count, r = sum % count;
    if (r < 0) {  // floor division
        q -= 1;
        r += count;
    }
    if (2 * r > count || (2 * r == count && (q & 1) != 0)) q += 1;
    return static_cast<int32_t>(q);
}

}  // namespace

std::vector<int32_t> WindowMeanFilter(const std::vector<int32_t>& values, int rows, int columns, int size) {
    if (size <= 0 || rows < 1 || columns < 1) return values;
    const size_t count = static_cast<size_t>(rows) * columns;
    // Along the rows first: a row's window sums of at most (2 size + 1) stored values (16 bits at
    // most) fit 64 bits for any int size.
    std::vector<int64_t> rowSums(count), prefix64;
    for (int r = 0; r < rows; ++r)
        LineWindowSums(values.data() + static_cast<size_t>(r) * columns, 1, columns, size, prefix64,
                       rowSums.data() + static_cast<size_t>(r) * columns, 1);
    // Then down the columns, in 128 bits: sums of (2 size + 1)^2 stored values.
    std::vector<__int128> columnSums(static_cast<size_t>(rows)), prefix128;
    const __int128 window = static_cast<__int128>(2 * static_cast<int64_t>(size) + 1) * (2 * static_cast<int64_t>(size) + 1);
    std::vector<int32_t> out(count);
    for (int c = 0; c < columns; ++c) {
        LineWindowSums(rowSums.data() + c, static_cast<size_t>(columns), rows, size, prefix128, columnSums.data(), 1);
        for (int r = 0; r < rows; ++r)
            out[static_cast<size_t>(r) * columns + c] = RoundedQuotient(columnSums[static_cast<size_t>(r)], window);
    }
    return out;
}

std::vector<int32_t> SampleEveryStep(const std::vector<int32_t>& values, int rows, int columns, int step) {
    const int64_t s = std::max(step, 1);
    const int64_t outRows = (rows + s - 1) / s, outColumns = (columns + s - 1) / s;
    std::vector<int32_t> out;
    out.reserve(static_cast<size_t>(outRows * outColumns));
    for (int64_t r = 0; r < rows; r += s)
        for (int64_t c = 0; c < columns; c += s) out.push_back(values[static_cast<size_t>(r * columns + c)]);
    return out;
}

std::vector<int32_t> MirrorRows(const std::vector<int32_t>& values, int rows, int columns) {
    std::vector<int32_t> out(values);
    for (int r = 0; r < rows; ++r) {
        const auto begin = out.begin() + static_cast<std::ptrdiff_t>(r) * columns;
        std::reverse(begin, begin + columns);
    }
    return out;
}

}  // namespace harnoch
