#pragma once
// What the zoomed network view's region renderers share within one call: the laid-out positions,
// the slice, and one set of work volumes W x H wide that holds only the slab of the 60-deep picture
// volume the call's glyphs reach (every centre lies at depth 30, so a glyph of radius R reaches
// 30 - R .. 30 + R). The volumes are cleared between region renderers by the runs the last one
// wrote, and each layer over the rectangle its last cast changed.

#include "core/glyph_pixels.h"
#include "core/ray_casting.h"
#include "core/render_volumes.h"
#include "slice_networks/zoomed_network_layout.h"

#include <span>

class QZ_3DReconstruct;

struct ZoominScene {
    const BACOORdPAR* positions = nullptr;  // laid-out positions, element r for region r
    const ZoomedLayout* layout = nullptr;
    int n = 0;
    const float* slice = nullptr;  // the chosen n x n slice
    RenderVolumes* volumes = nullptr;
    int zOrigin = 0;  // the picture volume's depth of the volumes' slice 0
    // The rectangles of pEdgeLayer and pNodeLayer the last region renderers' casts changed, and
    // the pixels their tubes and balls coloured there.
    PixelRect lastEdges, lastNode;
    GlyphPixels edgeGlyphs, nodeGlyphs;

    float Entry(int region, int column) const { return slice[static_cast<size_t>(region - 1) * n + column]; }
    bool Selected(int region) const {
        return region >= 1 && region <= n && layout->selected[static_cast<size_t>(region)] != 0;
    }
    int Width() const { return layout->width; }
    int Height() const { return layout->height; }
};

// The view's merge into the black picture, pixel by pixel: the accumulated tubes replace a pixel
// where their red reaches 0.25, green 0.45 or blue 0.55 and are blended in otherwise (each channel
// (P^2 + E^2) / (P + E + 0.00001)); then the balls likewise at 0.05 in any channel. So the balls lie
// over the tubes and faint pixels are blended.
void MergeZoomedLayers(RGBACOLOR* image, const RGBACOLOR* edges, const RGBACOLOR* nodes, int64_t count);

// How deep the call's work volumes are: the slab the glyphs reach (what the views use), or all 60
// slices of the picture volume (the literal volumes, against which the slab is checked).
enum class ZoominDepth { GlyphSlab, WholeVolume };

// The view on its own volumes' depth: selection, layout, the region renderers and the merge, as
// OutputZoominSViewEfCNet (cool = false) and OutputZoominAsySViewEfCNet (cool = true) run it.
int RenderZoomedNetwork(QZ_3DReconstruct& object, unsigned char slice, int n, std::span<const float> matrix,
                        int& width, int& height, bool cool, ZoominDepth depth);
