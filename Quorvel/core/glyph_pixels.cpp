/*
 * Keeps one byte per layer pixel, row after row, and uses the set ones as the mask for copying a
 * layer over the accumulated image.
 */
#include "core/glyph_pixels.h"

#include <algorithm>

void GlyphPixels::Reset(int width, int height) {
    m_width = std::max(width, 0);
    m_marks.assign(static_cast<size_t>(m_width) * static_cast<size_t>(std::max(height, 0)), 0);
}

void GlyphPixels::Clear(const PixelRect& rect) {
    if (rect.Empty()) return;
    for (int y = rect.y0; y <= rect.y1; ++y) {
        const auto row = m_marks.begin() + static_cast<ptrdiff_t>(y) * m_width;
        // `x1` is the last column inside the rect, so the fill ends one past it.
        std::fill(row + rect.x0, row + rect.x1 + 1, uint8_t{0});
    }
}

void AccumulateGlyphPixels(const RGBACOLOR* layer, const GlyphPixels& glyphs, RGBACOLOR* accum, int width,
                           const PixelRect& rect) {
    ForEachPixelIn(rect, width, [&](int64_t i) {
        if (glyphs.Marked(i)) accum[i] = layer[i];
    });
}
