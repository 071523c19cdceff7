#pragma once
// The cell classifiers and shaders with the colours they read: the fixed glyph colours and the
// region colour table. The rendering object derives from it, so a view shades with the object's
// own colours; the core's casts (the legends) take the shaders as an argument.

#include "quorvel/image_records.h"

#include <cstdint>

// The region colour table holds 120 records of 48 bytes; region k takes record k.
inline constexpr int kRegionColorCount = 120;

// The label classes of the shaders: the fixed balls and lines (ClassifyCellFixed, ClassifyCellCosine),
// the tubes (the tube shaders) and the region balls (the region, legend and path node shaders).
enum class GlyphFamily { Fixed, Tube, Region };

// Whether the family's shaders colour the cell as the faint outside of a glyph: all eight corners
// in the cube around a ball or the sleeve around a tube, none in the glyph itself. Such a cell
// shows no glyph (core/glyph_pixels.h).
bool IsGlyphOutsideCell(GlyphFamily family, const int16_t* labels, int nx, int ny, const int* cell);

class CellShading {
public:
    // Each looks at the 2 x 2 x 2 cell whose origin corner is cell[0..2] of volumes nx wide and ny
    // high and either writes colour[0..3] (red, green, blue, opacity) with *skip = 0 or sets
    // *skip = 1. The caller keeps the cell and its +1 neighbours inside the volumes.
    void ClassifyCellFixed(const int16_t* labels, int nx, int ny, const int* cell, float* colour, int* skip) const;
    void ClassifyCellCosine(const float* distance, const int16_t* labels, int nx, int ny, const int* cell,
                            float* colour, int* skip) const;
    // With barbIsCore the small arrowhead's label 10 counts as tube core (the arrow view's tubes).
    void ClassifyTubeCellCosine(const float* distance, const int16_t* labels, int nx, int ny, const int* cell,
                                float* colour, int* skip, bool barbIsCore = false) const;
    void ShadeConnCell(const uint8_t* radius, const float* distance, const int16_t* labels, int nx, int ny,
                       const int* cell, float* colour, int* skip) const;
    void ShadeNegativeCell(const uint8_t* radius, const float* distance, const int16_t* labels, int nx, int ny,
                           const int* cell, float* colour, int* skip) const;
    void ShadePositiveCell(const uint8_t* radius, const float* distance, const int16_t* labels, int nx, int ny,
                           const int* cell, float* colour, int* skip) const;
    void ShadeRegionCell(const uint8_t* radius, const float* distance, const int16_t* labels, int nx, int ny,
                         const int* cell, float* colour, int* skip) const;
    void ShadeBALegendCell(const float* distance, const int16_t* labels, int nx, int ny, const int* cell,
                           float* colour, int* skip) const;
    void ShadePathPositiveCell(const uint8_t* radius, const float* distance, const int16_t* labels, int nx, int ny,
                               const int* cell, float* colour, int* skip) const;
    void ShadePathNegativeCell(const uint8_t* radius, const float* distance, const int16_t* labels, int nx, int ny,
                               const int* cell, float* colour, int* skip) const;

    // The region colour table (kRegionColorCount records, owned by the rendering object; null until
    // loaded: the region shaders then skip every cell).
    REGIONCOLORPAR* pRegionColors = nullptr;

    RGBACOLOR fFixedOuterColor{0.0f, 0.0f, 0.05f, 0.0005f};
    RGBACOLOR fFixedEdgeColor{0.6f, 0.0f, 0.1f, 0.00005f};
    RGBACOLOR fFixedInnColor{0.6f, 0.0f, 0.0f, 0.003f};
};
