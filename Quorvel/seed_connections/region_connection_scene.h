#pragma once
// The scene of a region connection view: one seed region's connections of one sign (a row of an
// n x n matrix) as tubes from the seed's anchor to each partner's, an arrowhead on every tube, a
// ball of radius 15 on the seed and of radius 12 on each partner. Sixteen views share it; a member
// row says from which side a view looks, which sign it draws, where its arrowheads sit and which
// way they point, how thick their barbs are, and how its tubes are shaded and merged with the
// template.

#include "core/render_volumes.h"
#include "core/voxel_box.h"
#include "quorvel/image_records.h"
#include "whole_brain_networks/network_glyphs.h"

#include <span>
#include <vector>

class QZ_3DReconstruct;

// The side a view looks from: rays along z from above or below, along x from high or low x.
enum class ConnectionSide { Above, Below, HighX, LowX };

// How thick an arrowhead's barbs are asked for from the weight's magnitude a (the drawer caps the
// thickness at 4):
//   TubeRule       trunc(2 a + 0.5) below 12, trunc(2 (a / 10) + 0.5) from 12 on (the tubes' rule);
//   UpToTwelve     the same with 12 itself on the lower side (2 * 12 + 0.5 gives 24);
//   NoThreshold    trunc(2 a + 0.5) for every weight.
enum class BarbRule { TubeRule, UpToTwelve, NoThreshold };

// How the scene is laid over the tinted template in the brain view:
//   DarkChannel    a pixel with red, green or blue below 0.1 becomes 0.1 of itself plus the
//                  template (the warm views: a tube's dim blue lets the template through);
//   AllDark        only a pixel with all three below 0.1 becomes itself plus the template (the
//                  cool views).
enum class TemplateMerge { DarkChannel, AllDark };

using TubeShader = void (QZ_3DReconstruct::*)(const uint8_t*, const float*, const int16_t*, int, int, const int*,
                                              float*, int*) const;

struct RegionConnectionMember {
    const char* name;
    ConnectionSide side;
    LinkSign sign;
    // The arrowhead window starts at this fraction of the tube and is 4 voxels long; with
    // tipAtWindowEnd the window's last sample is the tip (pointing away from the seed), otherwise
    // its first (pointing at the seed).
    double windowStart;
    bool tipAtWindowEnd;
    BarbRule barbs;
    TubeShader tubeShader;
    TemplateMerge merge;
};

// The members by name (null for a name that is none of them).
const RegionConnectionMember* FindRegionConnectionMember(const char* name);

inline constexpr int kSeedBallRadius = 15;
inline constexpr int kPartnerBallRadius = 12;

// A connection's tube radius from the weight's magnitude a: trunc(2 a + 0.5) below 12 (so 11.9
// gives 24), trunc(2 (a / 10) + 0.5) from 12 on (12 gives 2, 100 gives 20), at most 255 (the
// radius byte; the grid clips the tube).
int ConnectionTubeRadius(float magnitude);
// The thickness a member asks its arrowheads for, before the drawer's cap of 4.
int ConnectionBarbThickness(float magnitude, BarbRule rule);

// Lays the scene of the seed's row `weights` (n entries, entry j for region j + 1) into `view`:
// the sleeves (label 20, distance from the axis at least the radius), then the cores (label 1,
// distance below the radius) of every tube of the member's sign between regions `places` holds,
// then their arrowheads, the seed's ball, and the partners' balls in ascending region number (each
// ball's cube covers what lies under it). A tube whose ends coincide (the seed's own entry) lays
// nothing, nor does an arrowhead whose window holds fewer than two axis samples. Returns the box
// of the balls' cubes inside the grid: a cell the region shader colours has its first corner in a
// ball's cube (every other label gives no region or counts as neither inside nor outside there).
VoxelBox LayRegionConnections(const VolumeView& view, const RegionConnectionMember& member, int seed,
                          std::span<const float> weights, const RegionPlaces& places);

// The regions whose legend balls the view shows, in the order they are laid: every region with a
// weight of the member's sign (the seed's own entry too), then the seed; only regions `places`
// holds.
std::vector<int> LegendRegions(const RegionConnectionMember& member, int seed, std::span<const float> weights,
                               const RegionPlaces& places);

// Merges the scene (image) with the tinted template layer over the brain view's columns x rows,
// both images `width` wide.
void MergeSceneWithTemplate(RGBACOLOR* image, const RGBACOLOR* templ, int width, int columns, int rows,
                            TemplateMerge merge);
