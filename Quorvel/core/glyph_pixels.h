#pragma once
// Which pixels of a layer a glyph itself coloured. A ball is laid with its whole cube and a tube
// with a sleeve around it, and the shaders colour that outside faintly: nearly black, but not
// black. A view that casts its glyphs one layer at a time and copies each layer over what the
// earlier layers left would let the outside of a later ball's cube cover the earlier balls with a
// square of background, cutting them with straight edges. So the cast marks the pixels a glyph's
// inside or surface reached, and only those cover an earlier layer.

#include "core/cell_shaders.h"
#include "core/ray_casting.h"

#include <cstdint>
#include <utility>
#include <vector>

class GlyphPixels {
public:
    // Fits the marks to a width x height layer, none marked.
    void Reset(int width, int height);
    // Unmarks the pixels of `rect`, where the layer was cleared.
    void Clear(const PixelRect& rect);
    bool Marked(int64_t pixel) const { return m_marks[static_cast<size_t>(pixel)] != 0; }

    // A classifier for a cast from `view` into the layer: `classify` colours the cell, and the
    // cell's pixel is marked when the cell is drawn and is no glyph's outside. `labels` (nx x ny
    // slices) are the volumes the cast reads.
    template <class Classify>
    auto Marking(const RayView& view, GlyphFamily family, const int16_t* labels, int nx, int ny,
                 Classify&& classify) {
        // Each pixel row belongs to one thread of the cast, so no two threads mark one byte.
        return [this, view, family, labels, nx, ny, classify = std::forward<Classify>(classify)](
                   const int* cell, float* colour, int* skip) {
            classify(cell, colour, skip);
            if (*skip != 0 || IsGlyphOutsideCell(family, labels, nx, ny, cell)) return;
            const int x = view.uOrigin + view.uStep * cell[view.uAxis];
            const int y = view.vOrigin + view.vStep * cell[view.vAxis];
            m_marks[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)] = 1;
        };
    }

private:
    std::vector<uint8_t> m_marks;
    int m_width = 0;
};

// Copies the marked pixels of `rect` of a width-wide layer into the accumulation image: the
// glyphs of the layer lie over the earlier layers' glyphs, their outsides do not.
void AccumulateGlyphPixels(const RGBACOLOR* layer, const GlyphPixels& glyphs, RGBACOLOR* accum, int width,
                           const PixelRect& rect);
