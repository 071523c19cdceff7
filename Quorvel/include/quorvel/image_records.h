#pragma once
// The small records every renderer of the library shares: the pixel colour, the point, the region
// colours of the colour file and the colour bar of the activation colour views.

#include <cstdint>

// One pixel: red, green, blue, opacity. Images are row-major arrays of it from row 0, the bottom
// row on screen; pixel (x, y) of a W-wide image is at y * W + x. Allocating an array of it gives a
// black, fully transparent image.
struct RGBACOLOR {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};
static_assert(sizeof(RGBACOLOR) == 16);

// A point in voxel space (the two ends of an arrowhead).
struct POINT3F {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// The colours of one region as stored in the 48-byte records of the region colour file: the outer
// shell around the region's ball, the inside of the ball and its surface, four float32 each.
// The table gets its values only from the file; until then its colours are zero.
struct REGIONCOLORPAR {
    RGBACOLOR fOuterColor;
    RGBACOLOR fInnColor;
    RGBACOLOR fEdgeColor;
};
static_assert(sizeof(REGIONCOLORPAR) == 48);

// The colour bar of an activation colour view: the whole image's size, the two values written
// beside the bar and where their texts go (x from the left, y downwards from the top).
struct COLORBARPAR {
    int32_t width = 0;
    int32_t height = 0;
    float maxValue = 0.0f;
    float minValue = 0.0f;
    int32_t maxLabelX = 0;
    int32_t maxLabelY = 0;
    int32_t minLabelX = 0;
    int32_t minLabelY = 0;
};
static_assert(sizeof(COLORBARPAR) == 32);
