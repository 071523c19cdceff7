/*
 * Runs the shared steps of a picture seen from above: prepare a frame, cast its glyphs, finish
 * with the template. PrepareSixAreaFrame must succeed first; the caller then lays balls and tubes
 * into frame.volumes, and the two cast functions draw them into pImage through CastFrame.
 * FinishSixAreaFrame comes last, because it empties the volumes and fills in the template around
 * what the casts drew.
 */
#include "slice_networks/six_area_frame.h"

#include "brodmann_networks/brodmann_scene.h"
#include "frame/render_checks.h"
#include "frame/view_preamble.h"
#include "slice_networks/network_scene.h"

#include <string>

std::optional<IntPoint3> SixAreaFrame::Centre(int region) const {
    // The index is not checked here: `region` must lie within the 1..centreRegions range the frame
    // was prepared with.
    const IntPoint3 c{centres[region].x, centres[region].y, centres[region].z};
    if (!HasCentre(c)) return std::nullopt;
    return c;
}

std::optional<SixAreaFrame> PrepareSixAreaFrame(QZ_3DReconstruct& o, const nifti_image* templateImage,
                                                const nifti_image* labels, int centreRegions) {
    std::string problem = TemplateAndLabelsProblem(templateImage, labels);
    if (problem.empty()) problem = OpacityProblem(o.OpacityCount(), GridVoxels(templateImage));
    if (!problem.empty()) {
        o.ShowMessage(problem);
        return std::nullopt;
    }
    SixAreaFrame frame;
    // The frame keeps this pointer and copies nothing, so the table must stay in place while
    // Centre is used.
    frame.centres = o.ReadRegionCentres(centreRegions);
    if (!frame.centres) return std::nullopt;  // its message is shown
    if (o.LoadBrainRegionColors() != 0) return std::nullopt;
    frame.nx = templateImage->nx, frame.ny = templateImage->ny, frame.nz = templateImage->nz;
    frame.volumes = &o.Scratch().GlyphVolumes(frame.nx, frame.ny, frame.nz);
    frame.side = WholeNetworkSide(frame.nx, frame.ny, frame.nz);
    // The images are replaced only after every step that can fail, so a refused call leaves the
    // earlier picture standing.
    ReplaceViewImages(o, ViewImages{frame.side, frame.side});
    return frame;
}

namespace {

// Successive passes share pImage, so their order shows in the result. `left` shifts only the
// target columns: with nx = 181 and left = 211, cell column 0 lands on pixel column 211.
template <class Shade>
void CastFrame(QZ_3DReconstruct& o, const SixAreaFrame& frame, int left, Shade&& shade) {
    const RenderVolumes& v = *frame.volumes;
    CastCells(v.Labels(), frame.nx, frame.ny, frame.nz, VoxelBox::Whole(frame.nx - 1, frame.ny - 1, frame.nz - 1),
              v.Written(), SuperiorView(left, 0), LayerTarget{o.pImage, frame.side, frame.side}, shade);
}

}  // namespace

void CastFrameBalls(QZ_3DReconstruct& o, const SixAreaFrame& frame, int left) {
    const RenderVolumes& v = *frame.volumes;
    const int16_t* labels = v.Labels();
    const float* distance = v.Distance();
    const uint8_t* radius = v.Radius();
    const int nx = frame.nx, ny = frame.ny;
    CastFrame(o, frame, left, [&](const int* cell, float* colour, int* skip) {
        o.ShadeRegionCell(radius, distance, labels, nx, ny, cell, colour, skip);
    });
}

void CastFrameTubes(QZ_3DReconstruct& o, const SixAreaFrame& frame, FrameTubeShader shader) {
    const RenderVolumes& v = *frame.volumes;
    const int16_t* labels = v.Labels();
    const float* distance = v.Distance();
    const uint8_t* radius = v.Radius();
    const int nx = frame.nx, ny = frame.ny;
    CastFrame(o, frame, 0, [&](const int* cell, float* colour, int* skip) {
        (o.*shader)(radius, distance, labels, nx, ny, cell, colour, skip);
    });
}

void FinishSixAreaFrame(QZ_3DReconstruct& o, const SixAreaFrame& frame, const nifti_image* templateImage) {
    // The volumes belong to the object's scratch and outlive the frame, so they are emptied for
    // the next user, after the last cast has read them.
    frame.volumes->Clear();
    CastTintedTemplate(o, templateImage, frame.side);
    // Merged row by row because the picture is wider than the brain view: with side 765, row 2
    // starts at pixel 1530 and only its first nx pixels are touched.
    for (int y = 0; y < frame.ny; ++y) {
        const int64_t row = static_cast<int64_t>(y) * frame.side;
        DarkPixelMergeRGB(o.pImage + row, o.pTemplateLayer + row, frame.nx, 0.1f);
    }
}
