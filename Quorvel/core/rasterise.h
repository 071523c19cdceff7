#pragma once
// Rasterisation of the glyphs every renderer draws into its work volumes: fixed balls, region balls,
// one-voxel lines and tubes. Voxels outside the grid are skipped, so a glyph near the border is
// cut off instead of written past the volumes.

#include "quorvel/image_records.h"
#include "render_volumes.h"
#include "velmoran_common/records.h"

#include <vector>

// Labels the rasterisers write.
enum GlyphLabel : int16_t {
    kBallInside = 1,       // fixed ball: distance below the radius
    kBallCube = 2,         // fixed ball: in the cube around it, outside the ball
    kBallSurface = 3,      // fixed ball: exactly on the radius
    kTubeCore = 1,         // tube or arrowhead inside
    kTubeSleeve = 20,      // square sleeve around a tube, outside its radius
    kLine = 100,           // one-voxel line (typed lines use 101 and up)
    kSmallArrowHead = 10,  // the small arrowhead of the arrow view
};

struct IntPoint3 {
    int x = 0, y = 0, z = 0;
};

// Ball of radius R at centre C: for every integer offset in -R..R (dz outermost, then dy, dx) with
// d = sqrtf(dx^2 + dy^2 + dz^2): label 1 if d < R, 2 if d > R, 3 if d == R. Writes labels only, or
// with wholeCubeDistance also d into the distance volume for every voxel of the cube.
void DrawFixedBall(const VolumeView& view, IntPoint3 centre, int radius, bool wholeCubeDistance = false);

// Ball of region k with radius R: labels 3k inside, 3k + 1 in the cube outside, 3k + 2 on the
// radius; inside voxels (or, with wholeCube, every voxel of the cube) get distance d and radius byte
// 2R.
void DrawRegionBall(const VolumeView& view, IntPoint3 centre, int radius, int region, bool wholeCube = false);

// One-voxel line from P0 to P1: step s = 1 / (L + 0.0001) in t from 0 while t <= 1, voxel
// (int)(P0 + t D + 0.5) per axis gets `label`.
void DrawLine(const VolumeView& view, IntPoint3 p0, IntPoint3 p1, int16_t label = kLine);

// One sample of a tube's axis: its parameter t (0 at P0, 1 at P1) and its point.
struct TubeSample {
    float t = 0.0f;
    POINT3F point;
};

// The samples of the tube from P0 to P1: L = sqrtf of the summed squared integer differences,
// t = 0, 1/L, 2/L, ... while t <= 1 accumulated in single precision, P = P0 + t (P1 - P0) in floats.
// Empty when the ends coincide.
std::vector<TubeSample> TubeSamples(IntPoint3 p0, IntPoint3 p1);

// Tube of radius R from P0 to P1, its first two sweeps: every voxel some offset of the 0.1-step
// offset cube around a sample reaches with d > R gets label 20; then every voxel reached with
// d <= R gets label 1 and, if its radius byte is 0, distance d and radius R, otherwise the smaller
// distance. Draws nothing when the ends coincide.
void DrawTube(const VolumeView& view, IntPoint3 p0, IntPoint3 p1, int radius);

// Base and tip of an arrowhead on a tube: the first and the last sample with tFrom <= t <= tTo.
// False (points untouched) when no sample lies in the window.
bool ArrowWindowEnds(const std::vector<TubeSample>& samples, float tFrom, float tTo, POINT3F& base, POINT3F& tip);
