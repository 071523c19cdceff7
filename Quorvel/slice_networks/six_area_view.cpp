// The six-area view: the template seen from above with six fixed Brodmann regions (61, 64, 24, 83,
// 9 and 12) as balls of radius 12 in their region colours at the workbook's centres, and beside it
// a legend panel for one seed region: a ball of radius 10 for every region to which the seed's row
// of the chosen slice has an entry above 0, and the seed's own ball, eight to a row. The brain view
// is the same whatever the matrix; the matrix decides only the legend.
//
// The legend lies in a panel volume of its own (400 x 400 x 50, taller for more than 96 regions):
// the work volumes of a 181 x 217 x 181 template hold 7,109,137 cells, fewer than its 8,000,000.
#include "frame/qz_3dreconstruct.h"

#include "core/legend_panel.h"
#include "frame/render_checks.h"
#include "frame/view_preamble.h"
#include "slice_networks/six_area_frame.h"

#include <string>

namespace {

// The six areas in drawing order: where two cubes overlap, the later area owns the shared cells.
constexpr int kSixAreas[] = {61, 64, 24, 83, 9, 12};
constexpr int kAreaBallRadius = 12;
constexpr int kLegendBallRadius = 10;

}  // namespace

int QZ_3DReconstruct::SytheticSViewBARayCasting(int seed, unsigned char slice, int n,
                                                const nifti_image* templateImage, const nifti_image* labels,
                                                std::span<const float> matrix, int& side) {
    if (InputsRefused(*this, {RegionCountProblem(n), RegionNumberProblem(seed, n),
                              TableProblem(matrix, int64_t{slice} * n * n + static_cast<int64_t>(seed) * n)}))
        return 0;
    // The six areas are Brodmann regions: their centres are on the workbook's "BA" sheet.
    const std::optional<SixAreaFrame> found =
        PrepareSixAreaFrame(*this, templateImage, labels, kBrodmannCentreRegions);
    if (!found) return 0;
    const SixAreaFrame& frame = *found;
    LegendPanel& legend = Scratch().RegionLegendPanel(n, kShallowLegendPanel);
    side = frame.side;

    // The areas' balls: inside voxels get their distance and the radius byte 24; every voxel of a
    // cube takes the later ball's label.
    const VolumeView view = frame.volumes->View();
    for (const int area : kSixAreas)
        if (const std::optional<IntPoint3> centre = frame.Centre(area))
            DrawRegionBall(view, *centre, kAreaBallRadius, area, false);
    CastFrameBalls(*this, frame);

    // The seed's partners in the legend panel, then the seed itself, whatever its own entry.
    const float* row = matrix.data() + static_cast<size_t>(slice) * n * n + static_cast<size_t>(seed - 1) * n;
    for (int k = 0; k < n; ++k)
        if (row[k] > 0.0f) legend.LayBall(k + 1, kLegendBallRadius, false);
    legend.LayBall(seed, kLegendBallRadius, false);
    legend.Cast(*this, pImage, frame.side, frame.side, frame.nx + 30);

    FinishSixAreaFrame(*this, frame, templateImage);
    return 1;
}
