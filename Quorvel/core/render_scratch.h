#pragma once
// The work volumes and legends the views keep from one rendering to the next: a fresh set of a
// grid's size would cost its page faults (or zeroing) on every call. The rendering object owns one
// and hands it to its views; each accessor returns its piece ready for a new picture.

#include <memory>

class LabelScene;
class LegendPanel;
class LegendStrip;
class RenderVolumes;
struct PanelDepth;

class RenderScratch {
public:
    // Made and dropped where the pieces' types are complete.
    RenderScratch();
    ~RenderScratch();

    // The work volumes of the atlas views, kept from one rendering to the next on the same grid:
    // the Brodmann views' (the template's grid), the local networks' and the legend's.
    enum class WorkScene { Brodmann, LocalNetwork, Legend };
    LabelScene& AtlasWorkScene(WorkScene which);
    // The glyph work volumes of the shortest path, the seeds and the whole-brain network views on an
    // nx x ny x nz grid, all zero.
    RenderVolumes& GlyphVolumes(int nx, int ny, int nz);
    // The region legend strip of a picture `height` high, all zero.
    LegendStrip& RegionLegendStrip(int height);
    // The eight-a-row legend panel of the square network views for regions 1..regions, all zero.
    LegendPanel& RegionLegendPanel(int regions, PanelDepth depth);

private:
    std::unique_ptr<LabelScene> m_workScenes[3];
    std::unique_ptr<RenderVolumes> m_glyphVolumes;
    std::unique_ptr<LegendStrip> m_legendStrip;
    std::unique_ptr<LegendPanel> m_legendPanel;
};
