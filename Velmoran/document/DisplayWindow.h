#pragma once
// The viewer's two display settings (first: window width, second: window centre) turned into the
// slice library's window, which is measured in thousandths of the image's whole value range.
//
// Whole-range thousandths make a useless unit for the person dragging the mouse: one bright voxel
// stretches the range, so a brain template shows nearly black and white at the starting settings and
// a drag moves the window by a fraction of a percent per 16 pixels. The settings are measured instead
// against the image's useful range R (1st to 99th percentile of its non-zero values, computed once
// per image from the same regular sample the library reads):
//   centre = median + (second - 500) * R / 32   -> one drag of 32 steps (512 pixels) sweeps R
//   width  = first * R / 400                    -> 300 shows 0.75 R, 750 shows 1.875 R
// so both starting pairs (750, 500 at File Open; 300, 500 afterwards) show the brain with a grey
// ramp, and every step moves the window by a visible amount.

#include <cstdint>

struct nifti_image;

struct ImageGreyLevels {
    double sampleMin = 0.0;  // the library's own range (same sample)
    double sampleMax = 0.0;
    double low = 0.0;     // 1st percentile of the non-zero sample
    double median = 0.0;  // 50th
    double high = 0.0;    // 99th
    bool valid = false;
};

// Reads the levels of the values (stored x scl_slope + scl_inter) of an image's first volume; invalid for
// an image without grey values.
ImageGreyLevels GreyLevelsOf(const nifti_image* image);

struct LibraryWindow {
    int width = 0;   // thousandths of the library's range
    int centre = 0;
};

// The library's window for the viewer's settings. Without levels the settings pass unchanged.
LibraryWindow LibraryWindowFor(const ImageGreyLevels& levels, int first, int second);

// The grey value window in image values (for tests and the information a person may want).
struct ValueWindow {
    double width = 0.0;
    double centre = 0.0;
};
ValueWindow ValueWindowFor(const ImageGreyLevels& levels, int first, int second);
