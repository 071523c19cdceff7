/*
 * Loads the inputs the view benchmarks share and sums the pictures they draw. The data root has to
 * be chosen first, because the images are read from it. Failures print to stderr and return false,
 * except a refused view, which ends the process.
 */
#include "view_bench_inputs.h"

#include "frame/render_checks.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// Alpha is left out, and position doesn't count: swapping two pixels gives the same sum.
double PictureSum(const RGBACOLOR* image, int64_t pixels) {
    double sum = 0.0;
    for (int64_t i = 0; i < pixels; ++i) sum += image[i].r + image[i].g + image[i].b;
    return sum;
}

double LastPictureSum(const QZ_3DReconstruct& object) {
    return PictureSum(object.pImage, static_cast<int64_t>(object.nImageWidth) * object.nImageHeight);
}

bool UseBenchDataRoot() {
    std::string why;
    if (!UsePreparedDataRoot(why).empty()) return true;
    std::fprintf(stderr, "no data root: %s\n", why.c_str());
    return false;
}

bool ReadViewInputs(QZ_3DReconstruct& object, const char* labelsFile, ImagePtr& templ, ImagePtr& labels,
                    bool withColours) {
    templ = ReadDataRootImage(kRenderTemplate);
    labels = ReadDataRootImage(labelsFile);
    // The null tests must come first: they short-circuit before GridVoxels is given the template.
    // LoadBrainRegionColors signals success with 0, unlike LoadRawVolume.
    if (!templ || !labels || !object.LoadRawVolume(kOpacityFile, GridVoxels(templ.get())) ||
        (withColours && object.LoadBrainRegionColors() != 0)) {
        const char* what =
            withColours ? "template, labels, opacity volume or colours" : "template, labels or opacity volume";
        std::fprintf(stderr, "cannot read the data root's %s\n", what);
        return false;
    }
    return true;
}

void ViewRefused() {
    std::fprintf(stderr, "the view refused its inputs\n");
    std::exit(1);
}
