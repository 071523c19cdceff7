#pragma once
// Allocation failures on demand, for a test program that links allocation_injection.cpp (which
// replaces the global operator new for the whole program): after FailNextAllocation(), the next
// allocation through operator new, in any thread, throws std::bad_alloc, once. So a call can be made
// to run out of memory at its first allocation without asking the machine for terabytes.

// Arms the one failure.
void FailNextAllocation();

// True while the armed failure has not happened yet (the call made no allocation).
bool AllocationFailurePending();
