#include "core/glyph_pixels.h"

#include "core/thread_budget.h"

#include <algorithm>

void GlyphPixels::Reset(int width, int height) {
    m_width = std::max(width, 0);
    m_marks.assign(static_cast<size_t>(m_width) * static_cast<size_t>(std::max(height, 0)), 0);
}

void GlyphPixels::Clear(const PixelRect& rect) {
    if (rect.Empty()) return;
    for (int y = rect.y0; y <= rect.y1; ++y) {
        const auto row = m_marks.begin() + static_cast<ptrdiff_t>(y) * m_width;
        std::fill(row + rect.x0, row + rect.x1 + 1, uint8_t{0});
    }
}

void AccumulateGlyphPixels(const RGBACOLOR* layer, const GlyphPixels& glyphs, RGBACOLOR* accum, int width,
                           const PixelRect& rect) {
    if (rect.Empty()) return;
    const int64_t rows = rect.y1 - rect.y0 + 1;
    ParallelFor(
        rows,
        [&](int64_t begin, int64_t end) {
            for (int64_t y = rect.y0 + begin; y < rect.y0 + end; ++y)
                for (int x = rect.x0; x <= rect.x1; ++x)
                    if (glyphs.Marked(y * width + x)) accum[y * width + x] = layer[y * width + x];
        },
        0, nullptr, ThreadsForWork(rows * (rect.x1 - rect.x0 + 1), kPixelsPerThread));
}
