#pragma once
// The built-in visual time course of the network model's visual input: 256 samples on the 0 .. 255
// scale of 8-bit pixels, four slowly varying stretches (about 12 to 130) between three saturated
// bursts near 255 at samples 60-64, 125-129 and 191-195. The model transforms it as its visual
// input spectrum; the data-root builder draws it into the visual stimulus bitmap, so the bitmap's
// signal and the built-in spectrum show the same stimulus.

#include <array>

inline constexpr int kVisualTimeCourseSamples = 256;

const std::array<double, kVisualTimeCourseSamples>& VisualTimeCourse();
