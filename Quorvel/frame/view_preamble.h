#pragma once
// What the views do before they draw: refuse inputs that do not fit with one message, load the
// region colour table, and make the images they draw into anew.

#include "frame/qz_3dreconstruct.h"

#include <initializer_list>
#include <string>

// Shows the first of `problems` (messages of frame/render_checks.h) that is not empty; true when
// one was shown and the view refuses.
bool InputsRefused(QZ_3DReconstruct& object, std::initializer_list<std::string> problems);

// InputsRefused, then the region colour table: true when the view may draw, false after one
// message.
bool InputsFitAndColoursLoaded(QZ_3DReconstruct& object, std::initializer_list<std::string> problems);

// The images of one picture, all made anew and zero: pImage width x height, pTemplateLayer of the
// same size when the picture shows the template, and the edge and node layers with their
// accumulation images layerWidth x layerHeight when the view gathers its glyphs in layers.
struct ViewImages {
    int width = 0, height = 0;
    bool templateLayer = true;
    int layerWidth = 0, layerHeight = 0;  // 0: no glyph layers
};
void ReplaceViewImages(QZ_3DReconstruct& object, const ViewImages& images);
