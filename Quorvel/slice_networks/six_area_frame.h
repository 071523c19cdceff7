#pragma once
// The frame the six-area view and the two region pair views share: the template seen from above in
// the lower left corner of a square picture, side = (int)(sqrtf(nx^2 + ny^2 + nz^2) + 430) (765
// for a 181 x 217 x 181 template), balls in their region colours (and tubes) laid into the glyph
// volumes on the template's grid and cast over it, a panel or key 30 columns right of the brain,
// and the tinted template shown where the glyphs left a brain pixel below 0.1 in all three
// channels.

#include "core/rasterise.h"
#include "core/ray_casting.h"
#include "core/render_volumes.h"
#include "frame/qz_3dreconstruct.h"

#include <optional>

struct SixAreaFrame {
    int nx = 0, ny = 0, nz = 0;
    int side = 0;
    const BACOORdPAR* centres = nullptr;  // the workbook's centres, element k for region k
    RenderVolumes* volumes = nullptr;     // the glyph volumes on the template's grid, all zero

    // Region k's workbook centre, when the sheet gives it one ((0, 0, 0) is none).
    std::optional<IntPoint3> Centre(int region) const;
};

// Checks the template and the label image (uint8, one grid) and the opacity volume of the
// template, reads the centres of regions 1..centreRegions (the "BA" sheet up to 84, else the "AAL"
// sheet) and the region colours, takes the glyph volumes, and makes pImage and pTemplateLayer
// side x side and black. Empty (one message, nothing of the object replaced) when something does
// not fit.
std::optional<SixAreaFrame> PrepareSixAreaFrame(QZ_3DReconstruct& object, const nifti_image* templateImage,
                                                const nifti_image* labels, int centreRegions);

using FrameTubeShader = void (QZ_3DReconstruct::*)(const uint8_t*, const float*, const int16_t*, int, int,
                                                   const int*, float*, int*) const;

// Casts the glyph volumes' balls (the region shader) or tubes into pImage from above: rays over
// x = 0..nx - 2, y = 0..ny - 2 from z = nz - 2 down, onto pixel (left + x, y). Each pixel goes on
// from the opacity an earlier pass left.
void CastFrameBalls(QZ_3DReconstruct& object, const SixAreaFrame& frame, int left = 0);
void CastFrameTubes(QZ_3DReconstruct& object, const SixAreaFrame& frame, FrameTubeShader shader);

// Clears the glyph volumes, casts the tinted template into pTemplateLayer and puts it under the
// brain view's pixels (columns 0..nx - 1, rows 0..ny - 1) whose red, green and blue are all below
// 0.1. The panel or key beside the brain is left as it is.
void FinishSixAreaFrame(QZ_3DReconstruct& object, const SixAreaFrame& frame, const nifti_image* templateImage);
