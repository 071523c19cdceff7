#pragma once
// The glyphs of the whole-network views, laid into the scene's work volumes (each routine clears
// what the last one wrote first): one region's outgoing tubes with their arrowheads, one region's
// ball, and the region layers of the input-arrow view (its incoming layer and the outgoing cool
// twin nothing calls).

#include "slice_networks/network_scene.h"

// The tubes of row region - 1 (columns 1..n - 1 above 0) from the region's centre to region
// k + 1's, radius (int)(w + 1.5), swept with the 0.1-step offsets: all sleeves, then all cores (the
// radius in the core), then an arrowhead on each, tip about 4 voxels beyond 65 % of the way toward
// the target, thickness the radius capped at 4. A tube with an end without a centre, or whose ends
// coincide, lays nothing; one too short for two samples in its arrowhead window gets no arrowhead.
void LayOutgoingTubes(NetworkScene& scene, int region);

// Region `region`'s ball from entry (region - 1, column), radius (int)(3 v) (at most 15): the
// whole cube, every voxel with its distance and the radius byte 2R. Nothing for an entry that is
// not above 0 or a region without a centre.
void LayNodeBall(NetworkScene& scene, int region, int column);

// Region m's incoming layer, its first entry above 0 in column firstColumn: a tube of radius
// (int)(w + 0.5) to region k + 1 for every column k = 1..n - 1 above 0, walked with integer offsets
// around each axis sample rounded half away from zero (all sleeves beyond the radius, then all cores
// within it; offsets at the radius get neither); an arrowhead on each whose tip is the first sample
// from the middle of the tube on and whose barbs open toward region k + 1, so it points back at
// region m; then region m's ball of radius (int)(3 w_firstColumn) and each partner's ball of radius
// (int)(3 w_k) over it (only the voxels inside a ball get its distance and radius byte).
void LayIncomingLayer(NetworkScene& scene, int m, int firstColumn);

// The outgoing cool twin of that layer: each tube walked with samples 2 rho / L apart, each sample
// rounded half away from zero, and the 0.1-step offsets around it, the voxel the truncated sum (a
// sleeve beyond rho, a core within it, the nearest distance kept in both, so a later sample's
// sleeve covers an earlier sample's core); arrowheads from 65 % of the way pointing at the target;
// the partners' balls from entries firstColumn + k of the row's own entries (k != m - 1). A
// connection of radius 0 (w below 0.5), whose walk would never leave its first sample, draws no
// tube.
void LayOutgoingLayerAsy(NetworkScene& scene, int m, int firstColumn);
