// A graph too large for the memory the process may have: one error message, no result, and the
// object still works afterwards. Its own test program, because the address-space limit stays for
// the rest of the process.

#include "memory_limit.h"
#include "ostrel/KVQ_DTIProcessing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct RecordingMessages : MessageSink {
    void ShowMessage(const std::string& text, const std::string&, MessageSeverity severity) override {
        texts.push_back(text);
        severities.push_back(severity);
    }
    std::vector<std::string> texts;
    std::vector<MessageSeverity> severities;
};

}  // namespace

TEST(OstrelMemoryLimit, AnAdjacencyPastTheLimitGivesOneErrorAndNoMatrix) {
#ifdef VELMORAN_ADDRESS_SANITIZER
    const int nodes = 1 << 21;  // 4.4e12 floats: past what the sanitizer's allocator hands out
#else
    // 1 GiB more than the process uses now; 40000 nodes need 6.4 GB.
    ASSERT_TRUE(velmoran_test::LimitAddressSpaceToOneGiBMore());
    const int nodes = 40000;
#endif
    // The matrix is made before the counts are read, so a small counts array is never read past.
    const std::vector<int> counts(16, 1);
    KVQ_DTIProcessing dti;
    RecordingMessages messages;
    dti.SetMessageSink(&messages);
    float* adjacency = reinterpret_cast<float*>(&dti);
    EXPECT_EQ(dti.ObtainLocalBAAdjMatrix(counts.data(), nodes, nodes, 0.5f, &adjacency), 0);
    EXPECT_EQ(adjacency, nullptr);
    EXPECT_EQ(messages.texts, std::vector<std::string>{"Not enough memory to make the structural network."});
    EXPECT_EQ(messages.severities, std::vector<MessageSeverity>{MessageSeverity::Error});

    // The object still serves a graph that fits.
    EXPECT_EQ(dti.ObtainLocalBAAdjMatrix(counts.data(), 4, 4, 0.5f, &adjacency), 1);
    EXPECT_NE(adjacency, nullptr);
    EXPECT_EQ(messages.texts.size(), 1u);
}
