/*
 * Makes each work piece on first request and hands out references to the kept object afterwards.
 * The glyph volumes and legends are cleared or reset on every request, so a new request wipes what
 * an earlier reference showed; a work scene comes back as it was last left.
 */
#include "core/render_scratch.h"

#include "core/label_scene.h"
#include "core/legend_panel.h"
#include "core/legend_strip.h"
#include "core/render_volumes.h"

RenderScratch::RenderScratch() = default;
RenderScratch::~RenderScratch() = default;

LabelScene& RenderScratch::AtlasWorkScene(WorkScene which) {
    std::unique_ptr<LabelScene>& scene = m_workScenes[static_cast<int>(which)];
    if (!scene) scene = std::make_unique<LabelScene>();
    return *scene;
}

RenderVolumes& RenderScratch::GlyphVolumes(int nx, int ny, int nz) {
    if (m_glyphVolumes && m_glyphVolumes->Nx() == nx && m_glyphVolumes->Ny() == ny && m_glyphVolumes->Nz() == nz) {
        m_glyphVolumes->Clear();  // what a call that stopped early left
        return *m_glyphVolumes;
    }
    // The old grid is freed first, so two sets never occupy memory together.
    m_glyphVolumes.reset();
    m_glyphVolumes = std::make_unique<RenderVolumes>(nx, ny, nz);
    return *m_glyphVolumes;
}

LegendStrip& RenderScratch::RegionLegendStrip(int height) {
    if (!m_legendStrip) m_legendStrip = std::make_unique<LegendStrip>();
    m_legendStrip->Reset(height);
    return *m_legendStrip;
}

LegendPanel& RenderScratch::RegionLegendPanel(int regions, PanelDepth depth) {
    if (!m_legendPanel) m_legendPanel = std::make_unique<LegendPanel>();
    m_legendPanel->Reset(regions, depth);
    return *m_legendPanel;
}
