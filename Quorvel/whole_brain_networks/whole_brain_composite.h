#pragma once
// The whole-brain composite of the network views: the grey template seen from above through its
// opacity volume, tubes with arrowheads cast one after another into the edge layer, region balls
// into the node layer, each gathered into its accumulation image, then the tinted template added
// and the tubes and balls merged on top. The network views draw their scenes through it.

#include "core/rasterise.h"
#include "core/render_volumes.h"
#include "frame/qz_3dreconstruct.h"

#include <cstdint>
#include <vector>

struct SceneBall {
    int region = 1;
    IntPoint3 centre;
    int radius = 12;
};

struct SceneTube {
    IntPoint3 from, to;
    int radius = 3;
};

struct CompositeScene {
    const uint8_t* templ = nullptr;  // nx x ny x nz grey template
    int nx = 0, ny = 0, nz = 0;
    std::vector<SceneTube> tubes;
    std::vector<SceneBall> balls;
};

// Renders the scene into object.pImage (width x height, the brain at pixels (x, y)); the object's
// opacity volume and region colours must be loaded. `work` holds the template's grid and is
// cleared per glyph.
void RenderComposite(QZ_3DReconstruct& object, RenderVolumes& work, const CompositeScene& scene, int width,
                     int height);

// Only the template layer: object.pTemplateLayer (width x height) cast from above.
void RenderTemplateOnly(QZ_3DReconstruct& object, const CompositeScene& scene, int width, int height);
