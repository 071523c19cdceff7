#pragma once
// For tests of a call that needs more memory than the process may have. Such a test is a program of
// its own, because the address-space limit stays for the rest of the process; include this header
// from exactly one of its sources.

#include <cstddef>
#include <fstream>

#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define VELMORAN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORAN_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef VELMORAN_ADDRESS_SANITIZER
// AddressSanitizer reserves terabytes of shadow address space at start-up, so a lowered RLIMIT_AS
// would stop it rather than the call under test. Under it the test asks for more than its allocator
// may hand out; with this option the allocator returns null (and the library throws
// std::bad_alloc) instead of ending the program with a report.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#else
namespace velmoran_test {

// Limits the process's address space to 1 GiB more than it uses now.
inline bool LimitAddressSpaceToOneGiBMore() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    const size_t inUse = pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const rlimit limit{inUse + (size_t{1} << 30), RLIM_INFINITY};
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace velmoran_test
#endif
