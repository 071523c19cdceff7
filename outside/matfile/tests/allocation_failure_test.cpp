// Calls that run out of memory give null and one message instead of an exception, and leave nothing
// allocated (the sanitizer run checks for leaks). A throw of operator new is injected where a call
// makes its first allocation; its own test program, because the injection replaces operator new for
// the whole program.

#include "allocation_injection.h"
#include "matfile/mat_file.h"
#include "velmoran_common/message_sink.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct RecordedMessages : MessageSink {
    std::vector<std::string> texts;
    std::vector<MessageSeverity> severities;
    void ShowMessage(const std::string& text, const std::string&, MessageSeverity severity) override {
        texts.push_back(text);
        severities.push_back(severity);
    }
};

// A segmentation's parameters as scipy writes them: "Affine" 4 x 4 and the struct "VG" (dim, mat).
const std::string kSegmentation = std::string(VELMORAN_SOURCE_DIR) + "/fuzz/corpus/mat_file/seg_sn.mat";

}  // namespace

TEST(AllocationFailure, ACallThatRunsOutOfMemoryGivesNullAndOneMessage) {
    RecordedMessages messages;
    matSetMessageSink(&messages);
    MATFile* file = matOpen(kSegmentation.c_str(), "r");
    ASSERT_NE(file, nullptr);
    mxArray* vg = matGetVariable(file, "VG");
    ASSERT_NE(vg, nullptr);

    const struct {
        const char* message;
        std::function<void*()> call;
    } cases[] = {
        {"Not enough memory to open the MAT file.",
         [&] { return static_cast<void*>(matOpen(kSegmentation.c_str(), "r")); }},
        {"Not enough memory to read the MAT-file variable.",
         [&] { return static_cast<void*>(matGetVariable(file, "Affine")); }},
        {"Not enough memory to read the MAT-file field.",
         [&] { return static_cast<void*>(mxGetField(vg, 0, "dim")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        messages.texts.clear();
        messages.severities.clear();
        FailNextAllocation();
        EXPECT_EQ(c.call(), nullptr);
        EXPECT_FALSE(AllocationFailurePending());  // the call did reach an allocation
        EXPECT_EQ(messages.texts, std::vector<std::string>{c.message});
        EXPECT_EQ(messages.severities, std::vector<MessageSeverity>{MessageSeverity::Error});
    }

    // The file stays usable: the same calls now succeed, without a message.
    messages.texts.clear();
    mxArray* affine = matGetVariable(file, "Affine");
    ASSERT_NE(affine, nullptr);
    EXPECT_EQ(mxGetM(affine), 4u);
    mxArray* dim = mxGetField(vg, 0, "dim");
    ASSERT_NE(dim, nullptr);
    ASSERT_NE(mxGetData(dim), nullptr);
    EXPECT_EQ(mxGetData(dim)[1], 109.0);
    EXPECT_TRUE(messages.texts.empty());
    mxFree(dim);
    mxFree(affine);
    mxFree(vg);
    EXPECT_EQ(matClose(file), 0);
    matSetMessageSink(nullptr);
}
