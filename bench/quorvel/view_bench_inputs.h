#pragma once
// What the view benchmarks share: a device context that draws nothing, the picture's check sum,
// and the views' inputs read from the data root the tool prepares.

#include "prepared_data_root.h"

#include "frame/qz_3dreconstruct.h"

#include <cstdint>

// Draws nothing: the bitmap is built, its blit is the window system's.
class NoDrawing : public DeviceContext {
public:
    void DrawBitmap(const DibInfoHeader&, const unsigned char*, int, int) override {}
    GLPresentStatus DrawPixelsGL(const GLPixelPresentation&) override { return GLPresentStatus::Drawn; }
};

// The sum of the picture's colour values: what a changed rendering changes.
double PictureSum(const RGBACOLOR* image, int64_t pixels);
// The same over the object's last picture (nImageWidth x nImageHeight).
double LastPictureSum(const QZ_3DReconstruct& object);

// Prepares the data root; false, with the reason on stderr, when there is none.
bool UseBenchDataRoot();

// Reads the template, the label image `labelsFile` and the object's opacity volume, and its region
// colours when `withColours`; false, with a line on stderr, when one cannot be read.
bool ReadViewInputs(QZ_3DReconstruct& object, const char* labelsFile, ImagePtr& templ, ImagePtr& labels,
                    bool withColours = false);

// Stops the benchmark when a view refuses its inputs: its time would measure nothing.
[[noreturn]] void ViewRefused();
