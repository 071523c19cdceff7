#pragma once
// Rasterisation of the glyphs every renderer draws into its work volumes: fixed balls, region balls,
// one-voxel lines and tubes. Voxels outside the grid are skipped, so a glyph near the border is
// cut off instead of written past the volumes.

#include "quorvel/image_records.h"
#include "render_volumes.h"
#include "velmoran_common/records.h"

#include <algorithm>
#include <span>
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

// Writes a tube-inside voxel (of a tube or an arrowhead): the first glyph to reach it gives its
// distance and radius, later ones keep the smaller distance (a tie keeps the stored one). The
// Unrecorded form leaves recording the write to the caller.
inline void WriteTubeCoreUnrecorded(const VolumeView& view, int x, int y, int z, float d, int radius) {
    const int64_t i = view.Index(x, y, z);
    if (view.radius[i] == 0) {
        view.distance[i] = d;
        view.radius[i] = static_cast<uint8_t>(radius);
    } else {
        view.distance[i] = std::min(view.distance[i], d);
    }
    view.labels[i] = kTubeCore;
}

inline void WriteTubeCore(const VolumeView& view, int x, int y, int z, float d, int radius) {
    WriteTubeCoreUnrecorded(view, x, y, z, d, radius);
    view.Touch(x, y, z);
}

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

// Where the radius itself belongs when a tube is swept: to the core (d <= R is core, d > R sleeve)
// or to the sleeve (d < R is core, d >= R sleeve).
enum class TubeBoundary { RadiusInCore, RadiusInSleeve };

// One tube to sweep: from P0 to P1 with radius R.
struct TubeRequest {
    IntPoint3 from, to;
    int radius = 1;
};

// Tubes swept with the 0.1-step offset cube around every axis sample: first the sleeves of all
// tubes (every voxel some offset reaches at a sleeve distance gets label 20), then the cores of all
// tubes in order (every voxel reached at a core distance gets label 1 and, if its radius byte is
// 0, distance d and radius R, otherwise the smaller distance). So a core laid later overwrites an
// earlier tube's sleeve, and the tube first to reach a voxel gives it its radius. Tubes whose ends
// coincide draw nothing.
void DrawTubes(const VolumeView& view, std::span<const TubeRequest> tubes, TubeBoundary boundary);

// One tube of radius R from P0 to P1, the radius in its core.
void DrawTube(const VolumeView& view, IntPoint3 p0, IntPoint3 p1, int radius);

// Base and tip of an arrowhead on a tube: the first and the last sample with tFrom <= t <= tTo.
// False (points untouched) when no sample lies in the window.
bool ArrowWindowEnds(const std::vector<TubeSample>& samples, float tFrom, float tTo, POINT3F& base, POINT3F& tip);

// The arrowhead window of a tube of length L (> 0) whose tip lies `fraction` of the way along it
// plus 4 voxels: the samples with (f L)(1/L) <= t <= (f L + 4)(1/L), 1/L in single precision and
// the products in double. Base and tip are its first and last sample. False (points untouched)
// when it holds fewer than two samples (ends less than about 3 voxels apart): one sample gives no
// direction for the barbs, so such a tube draws no arrowhead.
bool ArrowHeadEnds(const std::vector<TubeSample>& samples, float length, double fraction, POINT3F& base,
                   POINT3F& tip);
