#pragma once
// What the whole-network views share: the checks of their inputs, the chosen n x n slice of the
// stack, the region centres of the workbook, the work volumes on the template's grid, the side of
// their square picture and the template layer beneath it.
//
// The stack is row-major n x n slices; in a slice, row i belongs to region i + 1, column 0 holds
// its node value and column k (1..n - 1) the weight of its connection with region k + 1. Only
// entries above 0 draw anything (not a number never does). A region whose workbook centre is
// (0, 0, 0), a corner outside every brain, draws neither its balls nor its tubes.

#include "core/glyph_pixels.h"
#include "core/rasterise.h"
#include "core/ray_casting.h"
#include "core/render_volumes.h"
#include "frame/qz_3dreconstruct.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

class NetworkScene {
public:
    // Checks the region count (1..119), the template and the label image (uint8, on one grid), the
    // stack (slices 0..slice of n x n values) and, withOpacity, the opacity volume of the template;
    // reads the centres of regions 1..n and the region colours and takes the work volumes. Empty
    // (one message shown, nothing of the object replaced) when an input does not fit.
    static std::optional<NetworkScene> Prepare(QZ_3DReconstruct& object, unsigned char slice, int n,
                                               const nifti_image* templateImage, const nifti_image* labels,
                                               std::span<const float> matrix, bool withOpacity);

    // Entry (row, column) of the chosen slice.
    float Entry(int row, int column) const { return m_slice[static_cast<size_t>(row) * m_n + column]; }
    int Regions() const { return m_n; }
    bool HasCentre(int region) const;
    IntPoint3 Centre(int region) const { return m_centres[static_cast<size_t>(region)]; }

    int Nx() const { return m_nx; }
    int Ny() const { return m_ny; }
    int Nz() const { return m_nz; }
    // The volumes cleared of what the last glyphs wrote.
    RenderVolumes& ClearedVolumes();
    RenderVolumes& Volumes() { return *m_volumes; }

    // The cell shaders of tubes and arrowheads (warm, cool or the plain one).
    using TubeShader = void (QZ_3DReconstruct::*)(const uint8_t*, const float*, const int16_t*, int, int,
                                                  const int*, float*, int*) const;
    // Casts the volumes' cells from above (rays from z = nz - 2 down, cells up to x = nx - 2,
    // y = ny - 2) into `layer` (pixel (x, y) at y width + x), the tube cells with `shader` or the
    // ball cells with the object's region shader; returns the pixels the cast may have changed.
    // With `glyphs`, the pixels the tubes or balls themselves coloured are marked in it.
    PixelRect CastTubes(const QZ_3DReconstruct& object, TubeShader shader, const LayerTarget& layer,
                        GlyphPixels* glyphs = nullptr) const;
    PixelRect CastBalls(const QZ_3DReconstruct& object, const LayerTarget& layer, GlyphPixels* glyphs = nullptr) const;

private:
    // Casts the cells from above with `shade`, marking the glyphs' pixels in `glyphs` when given.
    template <class Shade>
    PixelRect Cast(const LayerTarget& layer, GlyphPixels* glyphs, GlyphFamily family, Shade& shade) const;

    int m_n = 0, m_nx = 0, m_ny = 0, m_nz = 0;
    const float* m_slice = nullptr;
    std::vector<IntPoint3> m_centres;
    RenderVolumes* m_volumes = nullptr;
};

// The side of the square picture: (int)(sqrtf(nx^2 + ny^2 + nz^2) + 400 + 30), 765 for a
// 181 x 217 x 181 template. The brain view takes columns 0..nx - 1 and rows 0..ny - 1, the legend
// panel starts at column nx + 30.
int WholeNetworkSide(int nx, int ny, int nz);

// The largest ball radius of the whole-network and zoomed views, in voxels: 15, as the region
// legends and the seed ball of the region-connection views are capped. Node values of a study's
// activation file run into the thousands, and (int)(3 v) balls would cover the whole brain (and
// each cube's corners would cut its neighbours' balls); a ball of radius 15 (3 cm across on the
// 1 mm template) still marks its region while the brain and the neighbouring balls stay in view,
// and keeps the work of a picture that of a normal one.
inline constexpr int kLargestNetworkBall = 15;

// A connection's tube radius: (int)(w + 1.5), at most 255 (the radius byte).
int WholeNetworkTubeRadius(float weight);
// A ball's radius from an entry v above 0: (int)(3 v), at most `largest` (kLargestNetworkBall
// for the brain views).
int WholeNetworkBallRadius(float value, int largest);

// The template cast from above into pTemplateLayer (side x side: rays from z = nz - 2 down over
// columns 0..nx - 1, rows 0..ny - 1), tinted by adding 0.53, 0.51 and 0.52 to its red, green and
// blue where they are above 0.
void CastTintedTemplate(QZ_3DReconstruct& object, const nifti_image* templateImage, int side);

// Zeroes the pixels of `rect` in a width-wide layer.
void ClearLayerRect(RGBACOLOR* layer, int width, const PixelRect& rect);
