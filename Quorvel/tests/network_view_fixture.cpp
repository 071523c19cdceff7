/*
 * Supplies the shared parts of the network view tests: a bridge to the Python reference script, a
 * check that refused calls change nothing, and the fixture's set-up. The script's output comes
 * back as text lines. The refusal check takes a snapshot first and compares everything with it
 * after each call, so a picture must have been rendered beforehand.
 */
#include "network_view_fixture.h"

#include "missing_test_data.h"

#include <cstdio>

std::vector<std::string> RunNetworkViewReference(const std::string& arguments) {
    // The single quotes keep paths with spaces whole; the arguments stay unquoted so that the
    // shell splits them into separate words.
    const std::string command = std::string("'") + VELMORAN_PYTHON + "' '" + VELMORAN_TEST_DATA +
                                "/quorvel/network_view_reference.py' " + arguments;
    std::vector<std::string> lines;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return lines;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) lines.emplace_back(buffer);
    // A script that fails midway may already have printed lines; dropping them lets an empty
    // result stand for failure.
    if (::pclose(pipe) != 0) lines.clear();
    return lines;
}

void ExpectRefusalsLeavePictureAlone(KVQ_3DReconstruct& facade, RecordingMessages& messages,
                                     RecordingDeviceContext& dc,
                                     const std::function<std::vector<RGBACOLOR>()>& picture,
                                     std::span<const RefusedCall> calls) {
    // The baseline goes into its own context, so the bitmap count of `dc` is left untouched.
    RecordingDeviceContext before;
    ASSERT_EQ(facade.DrawDIB(&before, 0, 0), 1);
    const std::vector<RGBACOLOR> shown = picture();
    const RGBACOLOR* image = facade.Implementation()->pImage;
    for (const RefusedCall& c : calls) {
        SCOPED_TRACE(c.what);
        messages.messages.clear();
        const size_t drawn = dc.bitmaps.size();
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(messages.messages.size(), 1u);
        EXPECT_EQ(dc.bitmaps.size(), drawn);
        // The pointer shows a replaced buffer, the pixel loop below one that was overwritten in
        // place.
        EXPECT_EQ(facade.Implementation()->pImage, image);
        const std::vector<RGBACOLOR> now = picture();
        ASSERT_EQ(now.size(), shown.size());
        for (size_t i = 0; i < now.size(); ++i) ASSERT_TRUE(SameColour(now[i], shown[i])) << i;
        RecordingDeviceContext after;
        ASSERT_EQ(facade.DrawDIB(&after, 0, 0), 1);
        EXPECT_EQ(after.bitmaps[0].bits, before.bitmaps[0].bits);
    }
}

void NetworkViewTest::SetUp() {
    std::string why;
    if (UsePreparedDataRoot(why).empty()) SKIP_FOR_MISSING_DATA(why);
    templ = ReadDataRootImage(kRenderTemplate);
    labels = ReadDataRootImage(labelsFile_);
    // A fatal failure here also keeps the test body from running, so tests may use both images
    // without a null check.
    ASSERT_TRUE(templ && labels);
    facade.SetMessageSink(&messages);
}
