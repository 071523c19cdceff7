#pragma once
// The layout of the zoomed network view: the regions of one n x n slice whose node value (column
// 0 of their row) is above 0 are laid out afresh in one plane. Their columns follow the order of
// their workbook x, their rows the order of their workbook y, each order on its own; neighbours in
// an order lie a small step apart, or a large one when the earlier has a connection above 0 to the
// later. The steps shrink as more regions take part. Every laid-out centre lies at depth 30 of a
// picture volume 60 deep.

#include "velmoran_common/records.h"

#include <vector>

// The small and the large step between neighbours for `count` laid-out regions: 30 and 80 up to
// 20 regions, 20 and 50 for 21 to 35, 10 and 20 from 36 on.
struct ZoomedSteps {
    int small = 30;
    int large = 80;
};
ZoomedSteps ZoomedStepsFor(int count);

// Sorts the region numbers of `list` by the positions' x (axis 0), y (1) or z (2) with the
// exchange sort the view has always used: for i < j, swap list[i] and list[j] when j's key is
// below i's. It is not stable (keys 2, 2, 1 of regions a, b, c end as c, b, a), and the order of
// ties decides the layout, so no other sort may stand in for it.
void ExchangeSortByAxis(std::vector<int>& list, const BACOORdPAR* positions, int axis);

struct ZoomedLayout {
    // The laid-out regions in ascending number; selected[r] for r = 0..n (0 is no region).
    std::vector<int> regions;
    std::vector<unsigned char> selected;
    int width = 0;   // last column + 30
    int height = 0;  // last row + 20
    static constexpr int kDepth = 60;
    static constexpr int kCentreZ = 30;
};

// Lays out the regions of the n x n `slice` (row r - 1 for region r, entry (r - 1, c) at
// slice[(r - 1) n + c]) whose node value is above 0, writing their laid-out positions into
// positions[r] (the others keep theirs): x from 20 on in x order, the width the last x + 30; y
// from 20 on in y order, the height the last y + 20; z 30. Entry (p, q - 1) of the earlier
// neighbour p decides the step to q, so the gap before region 1, which reads p's node value, is
// always the large step. With no region above 0 nothing is written and the layout is empty.
ZoomedLayout LayOutZoomedNetwork(BACOORdPAR* positions, int n, const float* slice);
