#pragma once
// The frequency-domain model's propagation: a driven region takes its drive, and the drive spreads
// over the output lists (list 2, then list 3), every region reached taking one node update per pass.
//
// Node update of region g at bin k (0 .. 255): Y_g[k] += sum_j a_j X_j[k] - sum_l c_l Z_l[k] + R_g[k]
// (+ b0 at bin 0, real part), X and Z the spectra of g's list-0 and list-1 regions as they stand (a
// region updated earlier in the pass contributes its new spectrum). Bins 256 .. 511 are untouched.
//
// Which regions a pass updates, and in which order, depends on the lists and the driven region only,
// so the order is worked out once (WalkOrder) and every pass replays it; and as every bin's update
// reads only the same bin of other spectra, the bins can be run in fixed chunks on several cores
// with results identical to one thread.

#include <vector>

#include "tavelon/tavelon_records.h"
#include "velmoran_common/records.h"

namespace tavelon {

constexpr int kModelBins = 256;

enum class WalkStopRule {
    // Stops when the flagged count reaches the target or a step flags no new region; the driven
    // region is flagged from the start.
    TargetOrNoNewRegion,
    // Stops when the flagged count equals that of the previous step (the target after the first
    // step); the driven region is not flagged, so a reached region may list it and update it again.
    CountUnchanged,
};

// Regions with a non-empty list 0 or list 1, plus the driven region r when both its input lists are
// empty and includeDriven is set.
int WalkTargetCount(const DCMIOBAENCODEPAR* lists, int n, int r, bool includeDriven);

// The regions one pass from the driven regions `starts` updates, in order (the first start is the
// one the one-pass rule flags).
std::vector<int> WalkOrder(const DCMIOBAENCODEPAR* lists, int n, const std::vector<int>& starts, WalkStopRule rule,
                           int target);
inline std::vector<int> WalkOrder(const DCMIOBAENCODEPAR* lists, int n, int r, WalkStopRule rule, int target) {
    return WalkOrder(lists, n, std::vector<int>{r}, rule, target);
}

// One node update of region g over bins [begin, end), plus weight * stimulus when stimulus is given,
// and without R when withInput is false.
void UpdateBins(const DCMIOBAENCODEPAR& lists, COMPLEX* spectra, const DCMREGPAR& record, int g, int begin, int end,
                const complex_double* stimulus = nullptr, bool withInput = true, double weight = 1.0);

}  // namespace tavelon
