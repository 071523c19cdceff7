/*
 * Checks how the outer facade and the rendering object behind it fit together. Some tests build
 * the inner object directly; others go through the facade and reach in with Implementation() to
 * set sizes by hand, so no real rendering is needed. Together they cover the state after
 * construction, the sizes reported to a caller, the sharing of one object between facades, and the
 * path a message takes to the sink.
 */
#include "frame/qz_3dreconstruct.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "quorvel/kvq_3dreconstruct.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <memory>

TEST(Frame, ConstructorMakesTheOutsideObjectsAndLeavesBuffersEmpty) {
    QZ_3DReconstruct object;
    EXPECT_NE(object.pNiftiIO, nullptr);
    EXPECT_NE(object.pExcel, nullptr);
    EXPECT_NE(object.pDTIProcessing, nullptr);
    EXPECT_EQ(object.pImage, nullptr);
    EXPECT_EQ(object.pOpacityVolume, nullptr);
    EXPECT_EQ(object.pRegionAnchors, nullptr);
    EXPECT_EQ(object.pColorBar, nullptr);
    EXPECT_FLOAT_EQ(object.fFixedInnColor.r, 0.6f);
    EXPECT_FLOAT_EQ(object.fFixedOuterColor.b, 0.05f);
    EXPECT_FLOAT_EQ(object.fFixedEdgeColor.a, 0.00005f);
}

TEST(Frame, ImageInfoReportsTheViewSizeNotTheBitmapWidth) {
    KVQ_3DReconstruct facade;
    // Both start at -1 so that the zeros expected below can only come from the call having written
    // them.
    int side = -1, height = -1;
    EXPECT_EQ(facade.GetImageInfo(side, height), 1);
    EXPECT_EQ(side, 0);  // defined before the first rendering
    EXPECT_EQ(height, 0);

    // A rendering with a legend strip: view M = 217, bitmap (M + 400) x (M + 100).
    QZ_3DReconstruct& object = *facade.Implementation();
    object.nViewSize = 217, object.nImageWidth = 617, object.nImageHeight = 317;
    QZ_3DReconstruct::ReplaceImage(object.pImage, 617, 317);
    RecordingDeviceContext dc;
    ASSERT_EQ(object.PresentRendering(&dc, true), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(facade.DrawDIB(&dc, 0, 0), 1);
    // One bitmap from PresentRendering plus three from the repeated DrawDIB calls makes 4, so each
    // redraw shows the stored bitmap again.
    EXPECT_EQ(dc.bitmaps.size(), 4u);
    EXPECT_EQ(PACKED(dc.bitmaps.back().info, biWidth), 617);
    facade.GetImageInfo(side, height);
    EXPECT_EQ(side, 217);
    EXPECT_EQ(height, 317);
}

TEST(Frame, AssignedFacadesShareOneObjectThatOutlivesEither) {
    auto first = std::make_unique<KVQ_3DReconstruct>();
    KVQ_3DReconstruct second;
    first->Implementation()->nViewSize = 99;
    second = *first;
    // The pointers are equal, so assignment shares the object and does not copy it; the 99 set
    // through the first facade is then readable through the second.
    EXPECT_EQ(second.Implementation(), first->Implementation());
    first.reset();  // the shared object stays for the second facade
    int side = 0, height = 0;
    second.GetImageInfo(side, height);
    EXPECT_EQ(side, 99);
}

TEST(Frame, MessagesGoToTheSinkThroughTheFacade) {
    KVQ_3DReconstruct facade;
    RecordingMessages messages;
    facade.SetMessageSink(&messages);
    facade.Implementation()->LoadRawVolume("/nonexistent/quorvel/raw.dat");
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].text, "Opening file failed");
}

TEST(FrameMessages, TheGraphLibrarysFailuresReachTheRenderingSinkAsErrors) {
    QZ_3DReconstruct object;
    RecordingMessages messages;
    object.SetMessageSink(&messages);
    ASSERT_NE(object.pDTIProcessing, nullptr);
    // The failing call is made on the graph object itself, so the message can reach this sink only
    // if the rendering object has linked the two.
    EXPECT_EQ(object.pDTIProcessing->Centrality(nullptr, 3), nullptr);
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].text, "No centrality was computed: no path table was given.");
    EXPECT_EQ(messages.messages[0].severity, MessageSeverity::Error);
}
