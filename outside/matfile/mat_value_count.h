#pragma once
// Whether a variable's data holds the values its sizes claim. matio keeps the sizes a file gives
// apart from the bytes it read for the data: a damaged variable can say 4 x 4 while its data is
// empty. A caller that trusts the sizes would then read past the end of the data, so the values
// are handed out only when they are all there.

#include <cstddef>
#include <optional>

// The number of values `rank` sizes describe (1 for no sizes, 0 when one of them is 0); nothing
// when the product does not fit in size_t.
std::optional<size_t> ClaimedValueCount(const size_t* sizes, int rank);

// True when `bytesHeld` bytes hold every value the sizes claim, at `bytesPerValue` bytes each.
bool DataHoldsClaimedValues(const size_t* sizes, int rank, size_t bytesHeld, size_t bytesPerValue);
