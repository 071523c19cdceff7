#include "statistics/value_sort.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tavelon {

void QuickSort(float* values, int lo, int hi) {
    if (values == nullptr || lo >= hi) return;
    // Introsort instead of a recursive last-element quicksort: that one recurses hi - lo deep on
    // sorted input or many equal values (common among capped p and z values) and exhausts the
    // stack. NaN-last keeps the order strict and weak when NaN values slip in.
    std::sort(values + lo, values + hi + 1, [](float a, float b) {
        if (std::isnan(a)) return false;
        if (std::isnan(b)) return true;
        return a < b;
    });
}

int QuickSortPartition(float* values, int lo, int hi) {
    const float pivot = values[hi];
    int i = lo;
    for (int j = lo; j < hi; ++j) {
        if (values[j] < pivot) {
            if (i != j) std::swap(values[i], values[j]);
            ++i;
        }
    }
    std::swap(values[i], values[hi]);
    return i;
}

}  // namespace tavelon
