#pragma once
// In-place ascending sort of a float range.

namespace tavelon {

// Sorts values[lo..hi] (inclusive) ascending; lo >= hi leaves the range as it is. The result is
// that of a quicksort with strict "<" (equal values are indistinguishable, so any correct sort
// gives the same array); it runs in O(m log m) on sorted input and ties, without deep recursion.
// NaN values, which have no order, end up at the top of the range.
void QuickSort(float* values, int lo, int hi);

// Lomuto partition of values[lo..hi] around the last element: values strictly below the pivot
// move to its left in their order of appearance, the pivot lands at the returned index and equal
// values stay to its right.
int QuickSortPartition(float* values, int lo, int hi);

}  // namespace tavelon
