// The cell classifiers and shaders: what colour and opacity a 2 x 2 x 2 block of voxels on a ray adds.
// Each counts the block's corners that are inner or outer for its glyph kind: all inner gives the
// inner colour (shaded by the distance from the tube's axis or the ball's centre, so glyphs look
// rounded), all outer the outer colour, four and four the surface colour; any other mix is skipped.
#include "core/cell_shaders.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.1415926;

// Counts inner and outer corners of the cell by `classify(label)`: +1 inner, -1 outer, 0 neither.
template <class Classify>
void CountCorners(const int16_t* labels, int nx, int ny, const int* cell, Classify&& classify, int& inner,
                  int& outer) {
    inner = outer = 0;
    const int64_t stride = nx, slice = static_cast<int64_t>(nx) * ny;
    // The origin is the cell's lowest corner, and the loops read one voxel further along each
    // axis. The caller must therefore keep the origin at or below the grid size - 2 on every axis.
    const int64_t origin = cell[0] + stride * cell[1] + slice * cell[2];
    for (int dz = 0; dz < 2; ++dz)
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) {
                const int c = classify(labels[origin + dx + stride * dy + slice * dz]);
                inner += c > 0;
                outer += c < 0;
            }
}

// Index of the cell's lowest corner, the one voxel whose distance and radius shade the whole cell.
// The products are widened to 64 bits before they can outgrow an int.
int64_t OriginIndex(int nx, int ny, const int* cell) {
    return cell[0] + static_cast<int64_t>(nx) * cell[1] + static_cast<int64_t>(nx) * ny * cell[2];
}

// Any other label, such as empty 0 or a line label from 100 up, is neither; one such corner keeps
// both counts below 8.
int FixedClass(int16_t v) { return v == 1 ? 1 : (v == 2 ? -1 : 0); }
int TubeClass(int16_t v) { return v == 1 ? 1 : (v == 20 ? -1 : 0); }
// The arrow view's tubes: the small arrowhead's barbs (label 10) count as core, so each head shows
// in its tube's colour.
int TubeWithBarbClass(int16_t v) { return v == 1 || v == 10 ? 1 : (v == 20 ? -1 : 0); }
// Region labels hold the region and the part together: 3r is the inner part of region r, 3r + 1
// its outer part. For region 5, 15 is inner, 16 outer and 17 neither. The region itself is not
// compared, so 15 and 18 in one cell both count as inner.
int RegionClass(int16_t v) { return v <= 0 ? 0 : (v % 3 == 0 ? 1 : (v % 3 == 1 ? -1 : 0)); }

enum class CellKind { Inner, Outer, Edge, Skip };

// Only the counts matter, not where the corners lie. Four and four is what a flat boundary between
// two voxel layers gives; five inner and three outer, or seven inner and one empty, is skipped.
CellKind Decide(int inner, int outer) {
    if (inner == 8) return CellKind::Inner;
    if (outer == 8) return CellKind::Outer;
    if (inner == 4 && outer == 4) return CellKind::Edge;
    return CellKind::Skip;
}

void Put(float* colour, const RGBACOLOR& c) {
    colour[0] = c.r, colour[1] = c.g, colour[2] = c.b, colour[3] = c.a;
}

// The tube shaders' constants: inner colour = 2 inn exp(-d^2 / (K R2)) + 1.5 / (A d + 3 + B d^2).
struct TubeShading {
    // a and b set how fast the rim light fades with the distance d; a larger k widens the Gaussian
    // highlight.
    double a, b, k;
    // The alpha of inner enters only the opacity formula in TubeInner; outer and edge are used as
    // they stand.
    RGBACOLOR inner, outer, edge;
};

const TubeShading kConnShading{0.85, 0.95, 8.5, {0.35f, 0.25f, 0.08f, 0.003f}, {0.055f, 0.0f, 0.051f, 0.005f},
                               {0.05f, 0.03f, 0.01f, 0.001f}};
// Shares a, b and k with kPositiveShading; its inner and edge colours are the positive ones with
// red and blue exchanged, so the two signs differ in hue but not in form.
const TubeShading kNegativeShading{0.8, 0.9, 5.5, {0.08f, 0.25f, 0.35f, 0.003f}, {0.0f, 0.0f, 0.005f, 0.0005f},
                                   {0.01f, 0.03f, 0.05f, 0.00001f}};
const TubeShading kPositiveShading{0.8, 0.9, 5.5, {0.35f, 0.25f, 0.08f, 0.003f}, {0.005f, 0.0f, 0.0001f, 0.0005f},
                                   {0.05f, 0.03f, 0.01f, 0.00001f}};
// The larger b and smaller k draw the highlight closer to the axis than in the other tables.
const TubeShading kPathPositiveShading{0.8, 1.5, 3.5, {0.65f, 0.3f, 0.18f, 0.003f}, {0.005f, 0.0f, 0.0001f, 0.0005f},
                                       {0.05f, 0.03f, 0.01f, 0.00001f}};
const TubeShading kPathNegativeShading{0.8, 0.9, 5.5, {0.08f, 0.15f, 0.65f, 0.003f}, {0.0f, 0.0f, 0.005f, 0.0005f},
                                       {0.01f, 0.03f, 0.05f, 0.00001f}};

// Worked on the axis (d = 0, radius 2): gauss is 1 and rim 1.5 / 3 = 0.5, so kConnShading gives
// red 2 * 0.35 + 0.5 = 1.2. Results above 1 are passed on unclamped.
void TubeInner(const TubeShading& s, double d, double radius, float* colour) {
    const double r2 = 2.0 * radius;
    // With a radius byte of 0 the Gaussian is read as its limit (1 on the axis, 0 off it) instead of
    // 0 / 0; the rasterisers give every inner voxel a radius of at least 1.
    const double gauss = r2 > 0.0 ? std::exp(-d * d / (s.k * r2)) : (d == 0.0 ? 1.0 : 0.0);
    const double rim = 1.5 / (s.a * d + 3.0 + s.b * d * d);
    const float inn[3] = {s.inner.r, s.inner.g, s.inner.b};
    for (int c = 0; c < 3; ++c) colour[c] = static_cast<float>(2.0 * inn[c] * gauss + rim);
    const double innA = s.inner.a;
    // The middle term carries most of the opacity: on the axis it is 0.1, while the other two add
    // only the inner alpha each, 0.106 in all for an alpha of 0.003. The cosine falls to 0 at d =
    // radius, and the small addend keeps the division defined for radius 0.
    colour[3] = static_cast<float>(std::exp(static_cast<float>(-d)) * innA + 0.3 / (2.0 * d + 3.0 + d * d) +
                                   std::cos(d * kPi / (r2 + 0.000001)) * innA);
}

// Shared body of the connection, negative and positive shaders. A skipped cell leaves colour
// untouched, so callers must test skip before they read it.
void ShadeTube(const TubeShading& s, const uint8_t* radius, const float* distance, const int16_t* labels, int nx,
               int ny, const int* cell, float* colour, int* skip) {
    *skip = 0;
    int inner, outer;
    CountCorners(labels, nx, ny, cell, TubeClass, inner, outer);
    switch (Decide(inner, outer)) {
    case CellKind::Inner: {
        const int64_t o = OriginIndex(nx, ny, cell);
        // Eight inner corners mean the origin is an inner voxel too, so its distance and radius
        // can stand for the cell.
        TubeInner(s, distance[o], radius[o], colour);
        return;
    }
    case CellKind::Outer: Put(colour, s.outer); return;
    case CellKind::Edge: Put(colour, s.edge); return;
    case CellKind::Skip: *skip = 1; return;
    }
}

// Tube shading for volumes with region labels: RegionClass sorts the corners, but the colours come
// from the shading table and not from the region.
void ShadePathNode(const TubeShading& s, const uint8_t* radius, const float* distance, const int16_t* labels, int nx,
                   int ny, const int* cell, float* colour, int* skip) {
    *skip = 0;
    const int64_t o = OriginIndex(nx, ny, cell);
    // Labels below 3 belong to region 0. Without this exit a cell filled with label 1 would count
    // as eight outer corners, since 1 % 3 is 1, and would get the outer colour.
    if (labels[o] / 3 < 1) {
        *skip = 1;
        return;
    }
    int inner, outer;
    CountCorners(labels, nx, ny, cell, RegionClass, inner, outer);
    switch (Decide(inner, outer)) {
    case CellKind::Inner: TubeInner(s, distance[o], radius[o], colour); return;
    case CellKind::Outer: Put(colour, s.outer); return;
    case CellKind::Edge: Put(colour, s.edge); return;
    case CellKind::Skip: *skip = 1; return;
    }
}

// The cosine-shaded inner channel: k = cos(d pi / period) b; lower h from 1 in steps of 0.02 until
// b h + k is at most 0.99.
float CosineChannel(double base, double d, double period) {
    // The cosine is 1 at d = 0 and 0 at half the period, so a channel runs from twice its base,
    // capped, down to the base itself.
    const double k = std::cos(d * kPi / period) * base;
    float h = 1.0f;
    double v = base * h + k;
    // h may pass below 0, which lets the loop end even when k alone exceeds 0.99. A base of 1 at d
    // = 0 starts at 2 and stops after 51 steps with h = -0.02 and a value of 0.98. A base of 0 or
    // less never enters the loop.
    while (v > 0.99) {
        h -= 0.02f;
        v = base * h + k;
    }
    return static_cast<float>(v);
}

// The region colour record for the cell's region, or null when the region has none.
const REGIONCOLORPAR* RegionRecord(const REGIONCOLORPAR* table, int region) {
    // The region number is the index itself, so record 0 is never handed out. Negative labels give
    // a region of 0 or less and end here as well.
    if (!table || region < 1 || region >= kRegionColorCount) return nullptr;
    return &table[region];
}

}  // namespace

// Uses the same counts as the shaders, so it agrees with their outer branch. For regions it looks
// at the corners alone: a cell of a region without a colour record still answers true, although
// ShadeRegionCell skips it.
bool IsGlyphOutsideCell(GlyphFamily family, const int16_t* labels, int nx, int ny, const int* cell) {
    int inner = 0, outer = 0;
    if (family == GlyphFamily::Fixed)
        CountCorners(labels, nx, ny, cell, FixedClass, inner, outer);
    else if (family == GlyphFamily::Tube)
        CountCorners(labels, nx, ny, cell, TubeClass, inner, outer);
    else
        CountCorners(labels, nx, ny, cell, RegionClass, inner, outer);
    return Decide(inner, outer) == CellKind::Outer;
}

// Needs the labels only, so it also serves scenes prepared without distance volumes; inner cells
// all get one flat colour.
void CellShading::ClassifyCellFixed(const int16_t* labels, int nx, int ny, const int* cell, float* colour,
                                    int* skip) const {
    *skip = 0;
    int inner, outer;
    CountCorners(labels, nx, ny, cell, FixedClass, inner, outer);
    switch (Decide(inner, outer)) {
    case CellKind::Inner: Put(colour, fFixedInnColor); return;
    case CellKind::Outer: Put(colour, fFixedOuterColor); return;
    case CellKind::Edge: Put(colour, fFixedEdgeColor); return;
    case CellKind::Skip: *skip = 1; return;
    }
}

void CellShading::ClassifyCellCosine(const float* distance, const int16_t* labels, int nx, int ny,
                                     const int* cell, float* colour, int* skip) const {
    *skip = 0;
    int inner, outer;
    CountCorners(labels, nx, ny, cell, FixedClass, inner, outer);
    switch (Decide(inner, outer)) {
    case CellKind::Inner: {
        const double d = distance[OriginIndex(nx, ny, cell)];
        const float base[4] = {fFixedInnColor.r, fFixedInnColor.g, fFixedInnColor.b, fFixedInnColor.a};
        // Half the period is 8, the radius of the Brodmann balls, so the shading reaches the plain
        // inner colour at the ball's rim. Opacity goes through the same curve as the colours.
        for (int c = 0; c < 4; ++c) colour[c] = CosineChannel(base[c], d, 16.0);
        return;
    }
    case CellKind::Outer: Put(colour, fFixedOuterColor); return;
    case CellKind::Edge: Put(colour, fFixedEdgeColor); return;
    case CellKind::Skip: *skip = 1; return;
    }
}

void CellShading::ClassifyTubeCellCosine(const float* distance, const int16_t* labels, int nx, int ny,
                                         const int* cell, float* colour, int* skip, bool barbIsCore) const {
    *skip = 0;
    int inner, outer;
    // Where a barb meets its tube a cell can mix labels 1 and 10. Counting both as core makes that
    // eight inner corners; TubeClass would skip the cell and leave a gap.
    if (barbIsCore)
        CountCorners(labels, nx, ny, cell, TubeWithBarbClass, inner, outer);
    else
        CountCorners(labels, nx, ny, cell, TubeClass, inner, outer);
    switch (Decide(inner, outer)) {
    case CellKind::Inner: {
        const double d = distance[OriginIndex(nx, ny, cell)];
        const float base[4] = {0.15f, 0.55f, 0.5f, 0.005f};
        // Half the period is 2, the tube radius of the arrow view. On the axis the opacity of
        // 0.005 doubles to 0.01, while green, doubled to 1.1, is brought down to about 0.99.
        for (int c = 0; c < 4; ++c) colour[c] = CosineChannel(base[c], d, 4.0);
        return;
    }
    case CellKind::Outer: Put(colour, RGBACOLOR{0.0f, 0.0f, 0.05f, 0.0005f}); return;
    case CellKind::Edge: Put(colour, RGBACOLOR{0.05f, 0.09f, 0.3f, 0.00005f}); return;
    case CellKind::Skip: *skip = 1; return;
    }
}

// The connection, negative and positive shaders expect core label 1 and sleeve label 20; barb
// label 10 is neither for them.
void CellShading::ShadeConnCell(const uint8_t* radius, const float* distance, const int16_t* labels, int nx,
                                int ny, const int* cell, float* colour, int* skip) const {
    ShadeTube(kConnShading, radius, distance, labels, nx, ny, cell, colour, skip);
}

void CellShading::ShadeNegativeCell(const uint8_t* radius, const float* distance, const int16_t* labels, int nx,
                                    int ny, const int* cell, float* colour, int* skip) const {
    ShadeTube(kNegativeShading, radius, distance, labels, nx, ny, cell, colour, skip);
}

void CellShading::ShadePositiveCell(const uint8_t* radius, const float* distance, const int16_t* labels, int nx,
                                    int ny, const int* cell, float* colour, int* skip) const {
    ShadeTube(kPositiveShading, radius, distance, labels, nx, ny, cell, colour, skip);
}

void CellShading::ShadePathPositiveCell(const uint8_t* radius, const float* distance, const int16_t* labels,
                                        int nx, int ny, const int* cell, float* colour, int* skip) const {
    ShadePathNode(kPathPositiveShading, radius, distance, labels, nx, ny, cell, colour, skip);
}

void CellShading::ShadePathNegativeCell(const uint8_t* radius, const float* distance, const int16_t* labels,
                                        int nx, int ny, const int* cell, float* colour, int* skip) const {
    ShadePathNode(kPathNegativeShading, radius, distance, labels, nx, ny, cell, colour, skip);
}

void CellShading::ShadeRegionCell(const uint8_t* radius, const float* distance, const int16_t* labels, int nx,
                                  int ny, const int* cell, float* colour, int* skip) const {
    *skip = 0;
    const int64_t o = OriginIndex(nx, ny, cell);
    // The origin alone picks the region: label 46 gives 46 / 3 = 15. Where two regions touch, the
    // whole cell takes the colours of the origin's region.
    const REGIONCOLORPAR* record = RegionRecord(pRegionColors, labels[o] / 3);
    if (!record) {  // region 0, or a region the 120-record table does not hold
        *skip = 1;
        return;
    }
    int inner, outer;
    CountCorners(labels, nx, ny, cell, RegionClass, inner, outer);
    switch (Decide(inner, outer)) {
    case CellKind::Inner: {
        const double d = distance[o];
        const double g = radius[o];
        // A highlight added to all four channels, opacity included: 2.7 at the centre, about 0.91
        // at d = 1 and close to 0.2 far out. Near the centre it outweighs the record's colour.
        const double m = 0.5 / (0.2 * d + 0.2 + 0.3 * d * d) + 0.2;
        const double falloff = std::exp(static_cast<float>(-d));
        const float inn[4] = {record->fInnColor.r, record->fInnColor.g, record->fInnColor.b, record->fInnColor.a};
        for (int c = 0; c < 4; ++c) {
            double v = m + falloff * inn[c];
            // One full wave over 0..2g: for g = 8 it adds most at the centre, nothing at 4, and
            // subtracts most at 8. The test ends it after that wave, and leaves it out altogether
            // for a radius of 0.
            if (d < 2.0 * g) v += std::cos(d * kPi / (g + 0.000001)) * inn[c] * 1.2;
            colour[c] = static_cast<float>(v);
        }
        return;
    }
    case CellKind::Outer: {
        const RGBACOLOR& out = record->fOuterColor;
        // The caps keep the shell faint whatever the record holds, so no outer cell adds more than
        // 0.15 opacity.
        Put(colour, RGBACOLOR{std::min(out.r, 0.15f), std::min(out.g, 0.15f), std::min(out.b, 0.15f),
                              std::min(out.a, 0.15f)});
        return;
    }
    case CellKind::Edge: {
        const RGBACOLOR& e = record->fEdgeColor;
        Put(colour, RGBACOLOR{std::min(e.r, 0.2f), std::min(e.g, 0.2f), std::min(e.b, 0.2f), std::min(e.a, 0.2f)});
        return;
    }
    case CellKind::Skip: *skip = 1; return;
    }
}

void CellShading::ShadeBALegendCell(const float* distance, const int16_t* labels, int nx, int ny,
                                    const int* cell, float* colour, int* skip) const {
    *skip = 0;
    const int64_t o = OriginIndex(nx, ny, cell);
    const REGIONCOLORPAR* record = RegionRecord(pRegionColors, labels[o] / 3);
    if (!record) {
        *skip = 1;
        return;
    }
    int inner, outer;
    CountCorners(labels, nx, ny, cell, RegionClass, inner, outer);
    switch (Decide(inner, outer)) {
    case CellKind::Inner: {
        const double d = distance[o];
        const double falloff = std::exp(static_cast<float>(-d));
        const float inn[4] = {record->fInnColor.r, record->fInnColor.g, record->fInnColor.b, record->fInnColor.a};
        for (int c = 0; c < 4; ++c)
            colour[c] =
                static_cast<float>(falloff * inn[c] + 0.2 + std::cos(d * kPi / (20 + 0.000001)) * inn[c] * 1.2);
        return;
    }
    // Unlike in ShadeRegionCell, the record's outer and edge colours are taken without caps.
    case CellKind::Outer: Put(colour, record->fOuterColor); return;
    case CellKind::Edge: Put(colour, record->fEdgeColor); return;
    case CellKind::Skip: *skip = 1; return;
    }
}
