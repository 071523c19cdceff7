#pragma once
// The glyphs of the whole-brain network views, laid into the work volumes on the template's grid
// before each cast: one region's connection tubes with their sleeves and arrowheads, one region's
// ball, and the sizes both take from the value table.

#include "core/rasterise.h"
#include "core/render_volumes.h"
#include "velmoran_common/records.h"

#include <span>
#include <vector>

// Which entries of the table a view draws as connections: those above 0 or those below 0.
enum class LinkSign { Positive, Negative };
// The plane the arrowheads' barbs lie in: x-y for the views from above and below, y-z for the
// side views.
enum class ArrowPlane { XY, YZ };

// The largest radius a region ball can carry: its radius byte holds 2R.
inline constexpr int kLargestRegionBall = 127;

bool HasSign(float weight, LinkSign sign);
// A connection's tube radius: (int)(w + 1.5) for positive links, (int)(1.5 - w) for negative ones
// (magnitudes below 0.5 give 1, 0.5 to below 1.5 give 2, ...), at most 255 (the radius byte).
int LinkTubeRadius(float weight, LinkSign sign);
// A region's ball radius from its node value: (int)(2 |v|), at most `largest`; -1 (no ball) for 0
// or a value that is not a number.
int NodeBallRadius(float value, int largest);

// The anchor of every region of this rendering, and whether the label image holds the region (a
// region it lacks has no place to draw at).
struct RegionPlaces {
    const BACOORdPAR* anchors = nullptr;
    std::vector<unsigned char> found;  // per region number 0..n

    bool Has(int region) const {
        return region >= 0 && region < static_cast<int>(found.size()) && found[static_cast<size_t>(region)] != 0;
    }
    IntPoint3 At(int region) const {
        const BACOORdPAR& a = anchors[region];
        return IntPoint3{a.x, a.y, a.z};
    }
};

// The connections of region row + 1 of the n x n table (columns 0..n - 3) whose weight has the
// sign, between regions the label image holds: all their sleeves, then all their cores (radius in
// the core), then an arrowhead on each whose tip lies 65 % of the way to the target plus 4 voxels,
// thickness r capped at 4. A link between regions with one anchor lays nothing. Returns the number
// of links of the sign between regions the label image holds.
int LayConnectionTubes(const VolumeView& view, int row, LinkSign sign, const RegionPlaces& places,
                       std::span<const float> table, int n, ArrowPlane plane);

// Region k's ball of radius R at its anchor: the whole cube of side 2R + 1, labels 3k inside, 3k + 1
// outside and 3k + 2 on the radius, every voxel with its distance and the radius byte 2R.
inline void LayRegionBall(const VolumeView& view, int region, IntPoint3 centre, int radius) {
    DrawRegionBall(view, centre, radius, region, true);
}
