#pragma once
// One subject's coregistration transform as the workbook reader hands it to the NIfTI layer: twelve
// float32 values, a 3 x 4 affine in row-major order (rows x, y, z; columns x, y, z, offset), in
// millimetres, mapping a point of the reference's world to the image's world.

#include <cstdint>

struct TMATRIXPAR {
    float fCoef[12] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(TMATRIXPAR) == 48, "TMATRIXPAR is twelve float32 values");
