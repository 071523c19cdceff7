// The recording sink of the message seam, and a common-layer warning that reaches the caller's sink.
#include "velmoran_common/message_sink.h"
#include "velmoran_common/nifti_image.h"
#include "velmoran_common/parallel_for.h"
#include "velmoran_common/run_stop.h"

#include <gtest/gtest.h>

#include <new>
#include <set>
#include <stdexcept>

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

// The words of a failure a call's boundary caught: memory running out and the run's stop are no
// fault of what the call worked on, and say so; anything else names the work and its reason.
TEST(FailureMessageText, NamesTheWorkOnlyWhereTheFailureIsItsOwn) {
    const struct {
        std::exception_ptr failure;
        const char* text;
    } cases[] = {
        {std::make_exception_ptr(std::bad_alloc()), "Not enough memory to read the image."},
        {std::make_exception_ptr(RunStopped()), "The run was stopped."},
        {std::make_exception_ptr(std::runtime_error("the file is cut short")),
         "Could not read the image: the file is cut short."},
        {std::make_exception_ptr(42), "Could not read the image."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, FailureMessageText(c.failure, "read the image"));
    EXPECT_TRUE(FailureIsRunStop(std::make_exception_ptr(RunStopped())));
    EXPECT_FALSE(FailureIsRunStop(std::make_exception_ptr(std::runtime_error("the run was stopped"))));
    EXPECT_FALSE(FailureIsRunStop(nullptr));
}
