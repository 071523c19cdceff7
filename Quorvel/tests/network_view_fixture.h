#pragma once
// The set-up the network view tests share: the facade, its messages recorded and a device context
// to draw into, on the prepared data root's render template and one of its label images; the
// picture the test looks at; the numpy reference of the network views; and the check that refused
// calls leave the picture alone.

#include "prepared_data_root.h"
#include "test_support.h"
#include "view_pictures.h"

#include "frame/qz_3dreconstruct.h"
#include "quorvel/kvq_3dreconstruct.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

// The lines testdata/quorvel/network_view_reference.py prints for these arguments; none when it
// failed.
std::vector<std::string> RunNetworkViewReference(const std::string& arguments);

// A call a view must refuse, with what it tries for the failure message.
struct RefusedCall {
    const char* what;
    std::function<int()> call;
};

// Draws the facade's stored bitmap once before the calls; then each call must return 0 with one
// message and leave everything as it was: nothing drawn into `dc`, the object's image buffer, the
// picture `picture` reads back from it, and the stored bitmap.
void ExpectRefusalsLeavePictureAlone(KVQ_3DReconstruct& facade, RecordingMessages& messages,
                                     RecordingDeviceContext& dc,
                                     const std::function<std::vector<RGBACOLOR>()>& picture,
                                     std::span<const RefusedCall> calls);

class NetworkViewTest : public ::testing::Test {
protected:
    // `labelsFile`: the label image the views are given, by its fixed name on the data root.
    explicit NetworkViewTest(const char* labelsFile = kBrodmannLabels) : labelsFile_(labelsFile) {}
    // Skips the test when there is no prepared data root (fails it where the run has all its data).
    void SetUp() override;

    QZ_3DReconstruct& Object() { return *facade.Implementation(); }
    const RGBACOLOR& Inner(int region) { return Object().pRegionColors[region].fInnColor; }

    // The picture is `width` x `height` when the test sets them (a view drawn straight into the
    // object leaves the object's image size as it was), else the object's image size.
    int PictureWidth() { return width != 0 ? width : Object().nImageWidth; }
    int PictureHeight() { return height != 0 ? height : Object().nImageHeight; }
    const RGBACOLOR& At(int x, int y) { return Object().pImage[y * PictureWidth() + x]; }
    // A copy of one of the object's pictures of that size.
    std::vector<RGBACOLOR> Copy(const RGBACOLOR* p) {
        return std::vector<RGBACOLOR>(p, p + static_cast<size_t>(PictureWidth()) * PictureHeight());
    }
    std::vector<RGBACOLOR> Picture() { return Copy(Object().pImage); }
    void Save(const std::string& name) {
        WritePicturePng(Object(), Object().pImage, PictureWidth(), PictureHeight(), name);
    }
    // Two pictures of the same size whose every pixel shows the same colour.
    static bool Same(const std::vector<RGBACOLOR>& a, const std::vector<RGBACOLOR>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!SameColour(a[i], b[i])) return false;
        return true;
    }

    KVQ_3DReconstruct facade;
    RecordingMessages messages;
    RecordingDeviceContext dc;
    ImagePtr templ, labels;
    int width = 0, height = 0;

private:
    const char* labelsFile_;
};
