#pragma once
// What the composite test and the benchmark set up around the library's whole-brain composite
// (whole_brain_networks/whole_brain_composite.h): an opacity volume and region colours, and a PNG of the result.

#include "whole_brain_networks/whole_brain_composite.h"

#include <cstdint>
#include <string>
#include <vector>

// An opacity volume for a skull-stripped T1 template: 0 outside the brain, rising linearly from the
// 1st to the 90th intensity percentile of the brain (a linear transfer function, Levoy 1988).
std::vector<uint8_t> OpacityFromTemplate(const uint8_t* templ, int64_t count);

// Distinct region colours for the first regions (outer, inner, edge), the rest grey.
void FillSceneRegionColors(QZ_3DReconstruct& object);

// Writes the stored 24-bit bitmap of `object` as an 8-bit RGB PNG (rows top-down). True on success.
bool WriteStoredBitmapPng(const QZ_3DReconstruct& object, const std::string& path);
