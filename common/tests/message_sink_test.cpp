// The recording sink of the message seam, and a common-layer warning that reaches the caller's sink.
#include "velmoran_common/message_sink.h"
#include "velmoran_common/nifti_image.h"
#include "velmoran_common/parallel_for.h"

#include <gtest/gtest.h>

#include <set>

TEST(RecordingSink, KeepsEveryMessageInOrderWithItsCaptionAndSeverity) {
    RecordingSink sink;
    EXPECT_EQ("", sink.LastText());
    ShowMessageThrough(&sink, "first", MessageSeverity::Warning);
    ShowMessageThrough(&sink, "second", MessageSeverity::Error, "Caption");
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), sink.messages);
    EXPECT_EQ((std::vector<std::string>{"", "Caption"}), sink.captions);
    EXPECT_EQ((std::vector<MessageSeverity>{MessageSeverity::Warning, MessageSeverity::Error}), sink.severities);
    EXPECT_EQ("second", sink.LastText());
    sink.Clear();
    EXPECT_TRUE(sink.messages.empty() && sink.captions.empty() && sink.severities.empty());
    EXPECT_EQ("", sink.LastText());
}

TEST(RecordingSink, TakesMessagesFromManyThreadsAtOnce) {
    RecordingSink sink;
    ParallelFor(
        1000, [&](int64_t begin, int64_t end) {
            for (int64_t i = begin; i < end; ++i)
                sink.ShowMessage(std::to_string(i), "", MessageSeverity::Information);
        },
        7, {}, 4);
    EXPECT_EQ(1000u, std::set<std::string>(sink.messages.begin(), sink.messages.end()).size());
    EXPECT_EQ(1000u, sink.severities.size());
}

TEST(NiftiImage, AnExtensionMismatchIsToldToTheCallersSink) {
    RecordingSink sink;
    nifti_image image;
    image.num_ext = 2;
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, FreeNiftiExtensions(&image, &sink));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    ASSERT_EQ(1u, sink.messages.size());
    EXPECT_EQ("** warning: nifti extension num/ptr mismatch (2,(nil))", sink.messages[0]);
    EXPECT_EQ(MessageSeverity::Warning, sink.severities[0]);
}
