#pragma once
// Where the local network views put their nodes. A local network's nodes have no anatomical place,
// so they sit on a fixed grid in a cube whose side grows with the cube root of the node count:
// layers 40 voxels apart, rows 40 apart, and along a row x = 20 + 20 r stepping by 40 + 20 r in
// layer r, so the layers above are spread ever wider and their balls stay apart in the picture.

#include "core/rasterise.h"

#include <vector>

// The side D of the node cube for n nodes: (int)((n^(1/3) + 3) * 40), 120 for none, 295 for 84.
int LocalNetworkVolumeSide(int n);
// The side of the square picture: (int)(D * 1.8), 531 for 84 nodes.
int LocalNetworkImageSide(int n);

// The first `wanted` grid positions of a cube of side D (fewer when the grid holds fewer): layers
// z = 20, 60, ... below D, rows y = 20, 60, ... below D, in layer r x = 20 + 20 r, then every
// 40 + 20 r below D. Node i of a network sits at position i + 1; position 0 carries no node.
std::vector<IntPoint3> LocalNetworkGrid(int volumeSide, int wanted);
