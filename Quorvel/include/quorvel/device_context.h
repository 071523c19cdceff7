#pragma once
// What the library presents on: the view's drawing surface. The library hands it a finished image
// either as the stored 24-bit bitmap or, for the OpenGL path, as RGBA float pixels; the program
// implements it on its widgets. The implementation owns any drawing context it needs and keeps it
// from one presentation to the next (no context per presentation).

#include "quorvel/dib_headers.h"
#include "quorvel/image_records.h"

// One OpenGL presentation: an orthographic space of orthoWidth x orthoHeight units (origin at the
// bottom left), cleared to black, with the pixels drawn from raster position (rasterX, rasterY) at
// zoom 1, rows read with the given unpack alignment. Row 0 of `pixels` is the bottom row.
struct GLPixelPresentation {
    const RGBACOLOR* pixels = nullptr;
    int width = 0;
    int height = 0;
    int orthoWidth = 0;
    int orthoHeight = 0;
    int rasterX = 0;
    int rasterY = 0;
    int unpackAlignment = 4;
};

// Outcome of an OpenGL presentation: drawn, or the set-up step that failed.
enum class GLPresentStatus {
    Drawn,
    NoSuitablePixelFormat,
    CannotSetPixelFormat,
    CannotCreateContext,
    CannotActivateContext,
};

class DeviceContext {
public:
    virtual ~DeviceContext() = default;

    // Draws the 24-bit bottom-up bitmap (rows of DibRowBytes(width) bytes, B, G, R per pixel) unscaled
    // with its upper-left corner at (x, y) of the surface.
    virtual void DrawBitmap(const DibInfoHeader& info, const unsigned char* bits, int x, int y) = 0;

    // Draws RGBA float pixels through OpenGL.
    virtual GLPresentStatus DrawPixelsGL(const GLPixelPresentation& presentation) = 0;
};
