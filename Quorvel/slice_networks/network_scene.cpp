/*
 * Checks the inputs of a whole-network picture, binds one slice of the stack to the object's glyph
 * volumes, and casts those volumes from above. The caller lays balls and tubes into the volumes of
 * a prepared scene; CastBalls and CastTubes then read the same label, distance and radius arrays,
 * each with its own shader, and both go through Cast. The matrix and the volumes are borrowed, so
 * both must outlive the scene. The free functions size the picture and its glyphs, draw the tinted
 * template and wipe a layer.
 */
#include "slice_networks/network_scene.h"

#include "brodmann_networks/brodmann_scene.h"
#include "frame/render_checks.h"

#include <algorithm>
#include <cmath>
#include <string>

std::optional<NetworkScene> NetworkScene::Prepare(QZ_3DReconstruct& object, unsigned char slice, int n,
                                                  const nifti_image* templateImage, const nifti_image* labels,
                                                  std::span<const float> matrix, bool withOpacity) {
    // Each check runs only while no problem has been found, so one message is shown and GridVoxels
    // gets a template that has already passed.
    std::string problem = RegionCountProblem(n);
    if (problem.empty()) problem = TemplateAndLabelsProblem(templateImage, labels);
    // Slice 2 of a 90 x 90 stack needs 3 x 8100 = 24300 values; the int64_t operand keeps the
    // product in 64 bits.
    if (problem.empty()) problem = TableProblem(matrix, (slice + int64_t{1}) * n * n);
    if (problem.empty() && withOpacity) problem = OpacityProblem(object.OpacityCount(), GridVoxels(templateImage));
    if (!problem.empty()) {
        object.ShowMessage(problem);
        return std::nullopt;
    }
    const BACOORdPAR* read = object.ReadRegionCentres(n);
    if (!read) return std::nullopt;  // its message is shown
    if (object.LoadBrainRegionColors() != 0) return std::nullopt;

    NetworkScene scene;
    scene.m_n = n;
    scene.m_nx = templateImage->nx, scene.m_ny = templateImage->ny, scene.m_nz = templateImage->nz;
    scene.m_slice = matrix.data() + static_cast<size_t>(slice) * static_cast<size_t>(n) * static_cast<size_t>(n);
    // One element more than there are regions, so that region k sits at index k.
    scene.m_centres.resize(static_cast<size_t>(n) + 1);
    for (int k = 1; k <= n; ++k) scene.m_centres[static_cast<size_t>(k)] = {read[k].x, read[k].y, read[k].z};
    scene.m_volumes = &object.Scratch().GlyphVolumes(scene.m_nx, scene.m_ny, scene.m_nz);
    return scene;
}

bool NetworkScene::HasCentre(int region) const {
    // The range test comes first because it guards the index; the leading :: is needed, as a plain
    // HasCentre would find this member.
    return region >= 1 && region <= m_n && ::HasCentre(m_centres[static_cast<size_t>(region)]);
}

RenderVolumes& NetworkScene::ClearedVolumes() {
    m_volumes->Clear();
    return *m_volumes;
}

template <class Shade>
PixelRect NetworkScene::Cast(const LayerTarget& layer, GlyphPixels* glyphs, GlyphFamily family, Shade& shade) const {
    const int16_t* labels = m_volumes->Labels();
    const VoxelBox cells = VoxelBox::Whole(m_nx - 1, m_ny - 1, m_nz - 1);
    const RayView fromAbove = SuperiorView();
    if (!glyphs) return CastCells(labels, m_nx, m_ny, m_nz, cells, m_volumes->Written(), fromAbove, layer, shade);
    return CastCells(labels, m_nx, m_ny, m_nz, cells, m_volumes->Written(), fromAbove, layer,
                     glyphs->Marking(fromAbove, family, labels, m_nx, m_ny, shade));
}

PixelRect NetworkScene::CastTubes(const QZ_3DReconstruct& object, TubeShader shader, const LayerTarget& layer,
                                  GlyphPixels* glyphs) const {
    const int16_t* labels = m_volumes->Labels();
    const float* distance = m_volumes->Distance();
    const uint8_t* radius = m_volumes->Radius();
    const int nx = m_nx, ny = m_ny;
    auto shade = [&](const int* cell, float* colour, int* skip) {
        (object.*shader)(radius, distance, labels, nx, ny, cell, colour, skip);
    };
    return Cast(layer, glyphs, GlyphFamily::Tube, shade);
}

PixelRect NetworkScene::CastBalls(const QZ_3DReconstruct& object, const LayerTarget& layer, GlyphPixels* glyphs) const {
    const int16_t* labels = m_volumes->Labels();
    const float* distance = m_volumes->Distance();
    const uint8_t* radius = m_volumes->Radius();
    const int nx = m_nx, ny = m_ny;
    auto shade = [&](const int* cell, float* colour, int* skip) {
        object.ShadeRegionCell(radius, distance, labels, nx, ny, cell, colour, skip);
    };
    return Cast(layer, glyphs, GlyphFamily::Region, shade);
}

int WholeNetworkSide(int nx, int ny, int nz) {
    // For 181 x 217 x 181 the squares sum to 112611, whose root is about 335.6; adding 430 and
    // truncating gives 765.
    const float diagonal = std::sqrt(static_cast<float>(nx * nx + ny * ny + nz * nz));
    return static_cast<int>(static_cast<double>(diagonal) + 400 + 30);
}

int WholeNetworkTubeRadius(float weight) {
    // In double, as the sum of a float and the constant 1.5 is.
    return static_cast<int>(std::min(weight + 1.5, 255.0));
}

int WholeNetworkBallRadius(float value, int largest) {
    // With `largest` 15, a value of 2.5 gives 7 and 40 gives 15; a value below 1/3 truncates to
    // radius 0.
    return static_cast<int>(std::min(3.0 * value, static_cast<double>(largest)));
}

void CastTintedTemplate(QZ_3DReconstruct& object, const nifti_image* templateImage, int side) {
    const int nx = templateImage->nx, ny = templateImage->ny, nz = templateImage->nz;
    CastTemplate(static_cast<const uint8_t*>(templateImage->data), object.pOpacityVolume, nx, ny, nz, SuperiorView(),
                 1, LayerTarget{object.pTemplateLayer, side, side});
    // Tinting follows the cast because it adds only to channels already above 0, which keeps the
    // background black.
    TintTemplate(object.pTemplateLayer, static_cast<int64_t>(side) * side, 0.53f, 0.51f, 0.52f);
}

void ClearLayerRect(RGBACOLOR* layer, int width, const PixelRect& rect) {
    if (rect.Empty()) return;
    // Both corners of the rectangle are inclusive, hence <= here and the + 1 on the end column.
    for (int y = rect.y0; y <= rect.y1; ++y)
        std::fill(layer + static_cast<int64_t>(y) * width + rect.x0, layer + static_cast<int64_t>(y) * width + rect.x1 + 1,
                  RGBACOLOR{});
}
