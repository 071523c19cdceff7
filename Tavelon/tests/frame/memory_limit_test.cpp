// A call that needs more memory than the process may have: one message, a failed result, and the
// object keeps working. Its own test program, because the address-space limit stays for the rest of
// the process.

#include "velmoran_common/message_sink.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "memory_limit.h"

#include <gtest/gtest.h>

TEST(MemoryLimit, AnAdjacencyMatrixPastTheLimitGivesOneMessageAndNoMatrix) {
    MATRIXINFO info;
#ifdef VELMORAN_ADDRESS_SANITIZER
    info.nNodes = 1 << 21;  // 4.4e12 floats: past what the sanitizer's allocator hands out
#else
    // 1 GiB more than the process uses now; the matrix of 40000 nodes needs 6.4 GB.
    ASSERT_TRUE(velmoran_test::LimitAddressSpaceToOneGiBMore());
    info.nNodes = 40000;
#endif
    KVQ_fMRIProcessing processing;
    RecordingSink messages;
    processing.SetMessageSink(&messages);
    info.fSparsity = 0.1f;
    EXPECT_EQ(processing.OutputfMRIAdjMatrix(nullptr, &info), nullptr);
    EXPECT_EQ(messages.messages, std::vector<std::string>{"Not enough memory to threshold the functional connectivity matrix."});
    EXPECT_EQ(messages.severities, std::vector<MessageSeverity>{MessageSeverity::Error});

    // The same object makes a small matrix next.
    info.nNodes = 3;
    std::vector<float> weights = {0, 0.5f, 0.2f, 0.5f, 0, 0.9f, 0.2f, 0.9f, 0};
    EXPECT_NE(processing.OutputfMRIAdjMatrix(weights.data(), &info), nullptr);
    EXPECT_EQ(messages.messages.size(), 1u);
}
