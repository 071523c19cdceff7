#pragma once
// Arrowheads of directed connections: two barbs that leave the tip backwards at 45 degrees on either
// side of the tube's direction, written as tube core (label 1, distance, radius) so the tube shaders
// colour them with the tube. Voxels outside the grid are skipped.

#include "quorvel/image_records.h"
#include "render_volumes.h"

// The integer step vector of one barb, from the tip to the barb's end.
struct BarbStep {
    int dx = 0, dy = 0, dz = 0;
};

// The two barbs' step vectors in drawing order (the second barb is drawn first), for barbs of
// `length` voxels in the x-y plane (planeXY) or the y-z plane.
void ArrowBarbSteps(const POINT3F& base, const POINT3F& tip, bool planeXY, float length, BarbStep steps[2]);

// Barbs of 24 voxels in the plane z = tip.z, radius min(thickness, 4), swept with the 0.1-step
// offsets of the tube sweep; a voxel reached with d < T gets label 1 and, if its radius byte is 0,
// distance d and radius T, otherwise the smaller distance.
void DrawArrowHeadXY(const VolumeView& view, int thickness, const POINT3F& base, const POINT3F& tip);

// The same in the plane x = tip.x, with sample centres rounded half away from zero and integer
// offsets.
void DrawArrowHeadYZ(const VolumeView& view, int thickness, const POINT3F& base, const POINT3F& tip);

// Barbs of 12 voxels in the plane z = tip.z, radius `thickness` without a cap, integer offsets;
// every voxel with d < T gets distance d and label 10 (no radius is read or written).
void DrawSmallArrowHeadXY(const VolumeView& view, int thickness, const POINT3F& base, const POINT3F& tip);
