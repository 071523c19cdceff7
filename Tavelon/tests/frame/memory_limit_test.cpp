// A call that needs more memory than the process may have: one message, a failed result, and the
// object keeps working. Its own test program, because the address-space limit stays for the rest of
// the process.

#include "velmoran_common/message_sink.h"
#include "tavelon/KVQ_fMRIProcessing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include <sys/resource.h>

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
#endif

namespace {

// The process's current address-space size in bytes.
size_t AddressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

TEST(MemoryLimit, AnAdjacencyMatrixPastTheLimitGivesOneMessageAndNoMatrix) {
    MATRIXINFO info;
#ifdef VELMORAN_ADDRESS_SANITIZER
    info.nNodes = 1 << 21;  // 4.4e12 floats: past what the sanitizer's allocator hands out
#else
    // 1 GiB more than the process uses now; the matrix of 40000 nodes needs 6.4 GB.
    const rlimit limit{AddressSpaceInUse() + (size_t{1} << 30), RLIM_INFINITY};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
    info.nNodes = 40000;
#endif
    KVQ_fMRIProcessing processing;
    RecordingSink messages;
    processing.SetMessageSink(&messages);
    info.fSparsity = 0.1f;
    EXPECT_EQ(processing.OutputfMRIAdjMatrix(nullptr, &info), nullptr);
    EXPECT_EQ(messages.messages, std::vector<std::string>{"Not enough memory to run OutputfMRIAdjMatrix."});
    EXPECT_EQ(messages.severities, std::vector<MessageSeverity>{MessageSeverity::Error});

    // The same object makes a small matrix next.
    info.nNodes = 3;
    std::vector<float> weights = {0, 0.5f, 0.2f, 0.5f, 0, 0.9f, 0.2f, 0.9f, 0};
    EXPECT_NE(processing.OutputfMRIAdjMatrix(weights.data(), &info), nullptr);
    EXPECT_EQ(messages.messages.size(), 1u);
}
