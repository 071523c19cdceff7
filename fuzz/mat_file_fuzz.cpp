// Reading the normalisation matrix from a MAT file no one checked, the way the processing library
// does: open, read the variable "Affine", look at its doubles and size, release, close. matio finds
// a variable by reading the header of every variable before it, so inputs with other variables
// (the seeds from scipy's test files) exercise those paths too. A 4 x 4 double matrix that is
// handed out must hold its 16 values.

#include "matfile/mat_file.h"
#include "scratch_files.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = WriteScratchFile("input.mat", data, size).string();
    MATFile* file = matOpen(path.c_str(), "r");
    if (file == nullptr) return 0;
    mxArray* affine = matGetVariable(file, "Affine");
    const double* values = mxGetData(affine);
    if (values != nullptr && mxGetM(affine) == 4 && mxGetN(affine) == 4) {
        volatile double sum = 0.0;
        for (int v = 0; v < 16; ++v) sum = sum + values[v];
    }
    mxFree(affine);
    matClose(file);
    return 0;
}
