// The Brodmann-area network seen from below, with each connection as a shaded tube of radius 2 that
// carries a small arrowhead at its middle, pointing at the connection's target, and the regions as
// balls shaded by their distance from the centre.
#include "brodmann_networks/brodmann_scene.h"
#include "core/label_scene.h"

#include "core/arrowheads.h"
#include "core/integer_tube_walk.h"
#include "core/ray_casting.h"

#include <cmath>

namespace {

constexpr int kTubeRadius = 2;
constexpr int16_t kTubeSurface = 30;  // exactly the tube radius from an axis point
constexpr int kTubeDistance = 0, kBallDistance = 1;  // the scene's two distance volumes

// Calls fn(x, y, z, r) for every integer offset -2..2 around the sample's voxel that lies in the
// grid, with r its single-precision distance.
template <class Fn>
void ForEachTubeOffset(const VolumeView& view, const POINT3F& p, Fn&& fn) {
    ForEachIntegerOffset(view, p, kTubeRadius, fn);
}

}  // namespace

int QZ_3DReconstruct::BANetArrowInfView(const nifti_image* templateImage, const nifti_image* labels,
                                        std::span<const float> matrix, int& side) {
    if (!BrodmannInputsFit(*this, templateImage, labels, matrix)) return 0;
    const std::vector<IntPoint3> centres = BrodmannCentres(*this);
    if (centres.empty()) return 0;
    const int nx = templateImage->nx, ny = templateImage->ny, nz = templateImage->nz;
    LabelScene& scene = Scratch().AtlasWorkScene(RenderScratch::WorkScene::Brodmann);
    if (!scene.Prepare(nx, ny, nz, 2)) {
        ShowMessage("There is not enough memory for the network rendering.");
        return 0;
    }
    const VolumeView tubes = scene.View(kTubeDistance);
    const float radius = static_cast<float>(kTubeRadius);

    // The connections drawn: every entry that is not exactly 10000, between two distinct centres.
    struct Connection {
        int from, to;
        std::vector<TubeSample> samples;
    };
    std::vector<Connection> connections;
    for (int i = 0; i < kBrodmannRegions; ++i)
        for (int j = 0; j < kBrodmannRegions; ++j) {
            if (matrix[static_cast<size_t>(i * kBrodmannRegions + j)] == 10000.0f) continue;
            const IntPoint3& from = centres[static_cast<size_t>(i + 1)];
            const IntPoint3& to = centres[static_cast<size_t>(j + 1)];
            if (!HasCentre(from) || !HasCentre(to)) continue;
            std::vector<TubeSample> samples = TubeSamples(from, to);
            if (!samples.empty()) connections.push_back({i, j, std::move(samples)});
        }

    // Sleeves of every connection; then arrowheads and cores of those above the diagonal only, so a
    // symmetric matrix draws each pair once, pointing at the higher-numbered region.
    for (const Connection& c : connections)
        for (const TubeSample& s : c.samples)
            ForEachTubeOffset(tubes, s.point, [&](int x, int y, int z, float r) {
                if (r < radius) return;
                const int64_t v = tubes.Index(x, y, z);
                tubes.distance[v] = r;
                tubes.labels[v] = r > radius ? int16_t{kTubeSleeve} : kTubeSurface;
                tubes.Touch(x, y, z);
            });
    for (const Connection& c : connections) {
        if (c.from >= c.to) continue;
        const IntPoint3& a = centres[static_cast<size_t>(c.from + 1)];
        const IntPoint3& b = centres[static_cast<size_t>(c.to + 1)];
        const int dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
        const float length = std::sqrt(static_cast<float>(dx * dx + dy * dy + dz * dz));
        const float step = 1.0f / length;
        const float tFrom = (length / 2 - 2) * step, tTo = (length / 2 + 2) * step;
        POINT3F base, tip;
        // A connection too short for the window around its middle gets no arrowhead.
        if (ArrowWindowEnds(c.samples, tFrom, tTo, base, tip)) ::DrawSmallArrowHeadXY(tubes, kTubeRadius, base, tip);
    }
    for (const Connection& c : connections) {
        if (c.from >= c.to) continue;
        for (const TubeSample& s : c.samples)
            ForEachTubeOffset(tubes, s.point, [&](int x, int y, int z, float r) {
                if (!(r < radius)) return;
                const int64_t v = tubes.Index(x, y, z);
                tubes.distance[v] = r;
                tubes.labels[v] = kTubeCore;
                tubes.Touch(x, y, z);
            });
    }
    const VolumeView balls = scene.View(kBallDistance);
    for (int k = 1; k <= kBrodmannRegions; ++k)
        if (HasCentre(centres[static_cast<size_t>(k)]))
            DrawFixedBall(balls, centres[static_cast<size_t>(k)], kBrodmannBallRadius, true);

    const int s = BrodmannViewSide(nx, ny, nz);
    side = s;
    ReplaceImage(pImage, s, s);
    ReplaceImage(pTemplateLayer, s, s);
    const int64_t pixels = static_cast<int64_t>(s) * s;
    const RayView fromBelow = InferiorView();
    CastTemplate(static_cast<const uint8_t*>(templateImage->data), pOpacityVolume, nx, ny, nz, fromBelow, 0,
                 LayerTarget{pTemplateLayer, s, s}, nz - 2);

    // The balls, then the tubes composited behind what the balls left in each pixel.
    const int16_t* volume = scene.Labels();
    const VoxelBox cells = VoxelBox::Whole(nx - 1, ny - 1, nz - 1);
    const LayerTarget image{pImage, s, s};
    const float* ballDistance = scene.Distance(kBallDistance);
    const float* tubeDistance = scene.Distance(kTubeDistance);
    CastCells(volume, nx, ny, nz, cells, scene.Written(), fromBelow, image,
              [&](const int* cell, float* colour, int* skip) {
                  ClassifyCellCosine(ballDistance, volume, nx, ny, cell, colour, skip);
              });
    CastCells(volume, nx, ny, nz, cells, scene.Written(), fromBelow, image,
              [&](const int* cell, float* colour, int* skip) {
                  ClassifyTubeCellCosine(tubeDistance, volume, nx, ny, cell, colour, skip, true);
              });

    TintTemplate(pTemplateLayer, pixels, 0.53f, 0.51f, 0.52f);
    DarkPixelMerge(pImage, pTemplateLayer, pixels, 0.1f);
    return 1;
}
