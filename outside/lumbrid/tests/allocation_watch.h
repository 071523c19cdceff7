#pragma once
// The allocation tests' own operator new (allocation_watch.cpp replaces it for the whole program): it
// notes the largest block asked for, and can be told to refuse one request, as memory running out
// would.

#include <cstddef>

namespace allocation_watch {

// The largest block asked for since the last reset.
std::size_t LargestRequest();
void ResetLargestRequest();

// The first request that takes the bytes asked for from now on past `bytes` throws std::bad_alloc;
// every other request is served.
void RefuseOnceAfter(std::size_t bytes);
// Whether that request has come.
bool Refused();

}  // namespace allocation_watch
