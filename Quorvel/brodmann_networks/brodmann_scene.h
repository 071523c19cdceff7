#pragma once
// What the Brodmann-area network views share: the checks of their inputs, the region centres of
// the workbook and the side of their square picture.

#include "core/rasterise.h"
#include "frame/qz_3dreconstruct.h"

#include <span>
#include <vector>

inline constexpr int kBrodmannRegions = 84;
// Every region is a ball of this radius at its centre.
inline constexpr int kBrodmannBallRadius = 8;

// Checks the template, the label image, the 84 x 84 matrix and the opacity volume loaded for the
// template; shows the message and returns false when one does not fit.
bool BrodmannInputsFit(QZ_3DReconstruct& object, const nifti_image* templateImage, const nifti_image* labels,
                       std::span<const float> matrix);

// The centres of regions 1..84 of the region-centre workbook (element k for region k, element 0
// unused); empty, with the message shown, when the workbook cannot be read.
std::vector<IntPoint3> BrodmannCentres(QZ_3DReconstruct& object);

// Whether a region has a centre: the workbook gives (0, 0, 0), a corner outside every brain, for an
// area the atlas does not hold, and the views draw neither its ball nor its connections there.
inline bool HasCentre(const IntPoint3& c) { return c.x != 0 || c.y != 0 || c.z != 0; }

// The side of the square picture: (int)sqrtf(nx^2 + ny^2 + nz^2), 335 for 181 x 217 x 181.
int BrodmannViewSide(int nx, int ny, int nz);
