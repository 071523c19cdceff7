#pragma once
// NORMADJPAR: a small rigid correction of a subject's position before its atlas warp
// (KVQ_DTIProcessing::ObtainDTIBAMaskNew). The subject's world positions are rotated about x, then
// y, then z, and then shifted; all zeros leave the warp unchanged.
struct NORMADJPAR {
    float shiftMm[3] = {0.0f, 0.0f, 0.0f};
    float rotationDegrees[3] = {0.0f, 0.0f, 0.0f};
};
