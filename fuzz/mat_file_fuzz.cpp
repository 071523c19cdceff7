// Reading the normalisation matrix from a MAT file no one checked, the way the processing library
// does: open, read the variable "Affine", look at its doubles and size, release, close. matio finds
// a variable by reading the header of every variable before it, so inputs with other variables
// (the seeds from scipy's test files) exercise those paths too. Values that are handed out must all
// be there: every one the variable's size claims is read. The same bytes are then read as a segmentation's
// normalisation parameters ("Affine", the N-dimensional "Tr" and the struct "VG"), as the atlas warp
// reads them: accepted parameters hold as many coefficients as their sizes say.

#include "matfile/mat_file.h"
#include "dti/segmentation_warp.h"
#include "scratch_files.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = WriteScratchFile("input.mat", data, size).string();
    MATFile* file = matOpen(path.c_str(), "r");
    if (file == nullptr) return 0;
    mxArray* affine = matGetVariable(file, "Affine");
    const double* values = mxGetData(affine);
    if (values != nullptr) {
        volatile double sum = 0.0;
        const size_t count = mxGetM(affine) * mxGetN(affine);
        for (size_t v = 0; v < count; ++v) sum = sum + values[v];
    }
    mxFree(affine);
    matClose(file);

    int templateDim[3] = {91, 109, 91};
    ostrel::SegmentationWarp warp;
    std::string problem;
    if (ostrel::ReadSegmentationWarp(path, templateDim, warp, problem)) {
        const size_t expected = static_cast<size_t>(warp.basis[0]) * warp.basis[1] * warp.basis[2] * 3;
        if (warp.coefficients.size() != expected) __builtin_trap();
    } else if (problem.empty()) {
        __builtin_trap();
    }
    return 0;
}
