/*
 * Cuts the text at each backslash in a single scan, reads each closed piece as a number and keeps
 * those in range, in order.
 */
#include "statistics/region_list.h"

#include <cstdint>

namespace tavelon {

namespace {

int ReadNumber(const std::u16string& token) {
    size_t i = 0;
    while (i < token.size() && (token[i] == u' ' || (token[i] >= u'\t' && token[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == u'+' || token[i] == u'-')) negative = token[i++] == u'-';
    int64_t value = 0;
    for (; i < token.size() && token[i] >= u'0' && token[i] <= u'9'; ++i) {
        value = value * 10 + (token[i] - u'0');
        if (value > INT32_MAX) value = INT32_MAX;  // far outside any region range, and never overflows
    }
    return static_cast<int>(negative ? -value : value);
}

}  // namespace

std::vector<int> ParseRegionList(const std::u16string& list, int n, int maxCount) {
    std::vector<int> numbers;
    size_t start = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] != u'\\') continue;
        const int number = ReadNumber(list.substr(start, i - start));
        start = i + 1;
        // An empty token reads as 0 and is dropped here, so doubled backslashes add nothing;
        // repeated numbers are kept, each counting towards maxCount.
        if (number < 1 || number > n) continue;
        // Checked before the append, so a maxCount of 0 or less gives an empty list.
        if (static_cast<int>(numbers.size()) >= maxCount) break;
        numbers.push_back(number);
    }
    return numbers;
}

}  // namespace tavelon
