#pragma once
// Looking at rendered pictures in the view tests: pixels of one exact colour, where a segment of the
// volume lands in a picture, and writing a picture to PNG for a person to look at.

#include "quorvel/image_records.h"
#include "core/rasterise.h"
#include "frame/qz_3dreconstruct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

struct Pixel {
    int x = 0, y = 0;
};

// A point of the picture (column, row) in floating point.
struct PicturePoint {
    double x = 0, y = 0;
};

inline bool SameColour(const RGBACOLOR& a, const RGBACOLOR& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

inline std::vector<Pixel> PixelsOfColour(const RGBACOLOR* image, int width, int height, const RGBACOLOR& colour) {
    std::vector<Pixel> found;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (SameColour(image[y * width + x], colour)) found.push_back({x, y});
    return found;
}

// Distance of p from the segment a-b.
inline double DistanceToSegment(PicturePoint p, PicturePoint a, PicturePoint b) {
    const double dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0.0;
    t = std::fmax(0.0, std::fmin(1.0, t));
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// The fixed balls' colour from any side: red inside, with no green (the template shows grey).
inline bool ShowsFixedBall(const RGBACOLOR& p) { return p.g == 0.0f && p.r > 0.1f; }

// Whether pixel p shows the hue of colour c: every cell a ball's ray meets adds a grey part and a
// part proportional to its colour record's colours (all of one hue in the data root's table), so
// the pixel's channel differences are proportional to the colour's.
inline ::testing::AssertionResult ShowsHueOf(const RGBACOLOR& p, const RGBACOLOR& c) {
    const double d1 = p.r - p.b, d2 = p.g - p.b, c1 = c.r - c.b, c2 = c.g - c.b;
    const double cross = d1 * c2 - d2 * c1;
    const double scale = (std::fabs(d1) + std::fabs(d2)) * (std::fabs(c1) + std::fabs(c2));
    if (scale > 1e-3 && std::fabs(cross) <= 1e-3 * scale && d1 * c1 >= 0 && d2 * c2 >= 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << p.r << ", " << p.g << ", " << p.b << ") against colour ("
                                         << c.r << ", " << c.g << ", " << c.b << ")";
}

// Writes the picture to <build folder>/Quorvel/tests/pictures/views/<name>.png through the 24-bit
// bitmap (which it replaces) and returns the path.
std::string WritePicturePng(QZ_3DReconstruct& object, const RGBACOLOR* image, int width, int height,
                            const std::string& name);
// The same for the part x0..x0 + w - 1, y0..y0 + h - 1 of a width-wide picture, each pixel drawn
// zoom x zoom, to look at small details.
std::string WriteZoomedPng(QZ_3DReconstruct& object, const RGBACOLOR* image, int width, int x0, int y0, int w, int h,
                           int zoom, const std::string& name);
