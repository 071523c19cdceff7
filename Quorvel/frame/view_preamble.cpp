/*
 * Gates a view on its input checks and colour table, then renews the images held by the object.
 */
#include "frame/view_preamble.h"

bool InputsRefused(QZ_3DReconstruct& object, std::initializer_list<std::string> problems) {
    // List order decides which message wins: {"", "a", "b"} shows only "a".
    for (const std::string& problem : problems) {
        if (problem.empty()) continue;
        object.ShowMessage(problem);
        return true;
    }
    return false;
}

bool InputsFitAndColoursLoaded(QZ_3DReconstruct& object, std::initializer_list<std::string> problems) {
    // Checked before loading, so a refusal never adds a second message from the colour table.
    if (InputsRefused(object, problems)) return false;
    return object.LoadBrainRegionColors() == 0;  // its message is shown
}

void ReplaceViewImages(QZ_3DReconstruct& object, const ViewImages& images) {
    QZ_3DReconstruct::ReplaceImage(object.pImage, images.width, images.height);
    if (images.templateLayer) QZ_3DReconstruct::ReplaceImage(object.pTemplateLayer, images.width, images.height);
    // Only the width is tested; glyph layers from an earlier picture stay untouched.
    if (images.layerWidth == 0) return;
    for (RGBACOLOR** layer : {&object.pEdgeLayer, &object.pEdgeAccum, &object.pNodeLayer, &object.pNodeAccum})
        QZ_3DReconstruct::ReplaceImage(*layer, images.layerWidth, images.layerHeight);
}
