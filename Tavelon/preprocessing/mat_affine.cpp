// Reading the "Affine" matrix of a spatial-normalisation MAT file.
#include "QZ_fMRIProcessing.h"
#include "matfile/mat_file.h"

// Returns 0 with the matrix filled, or -1 with it untouched; a null matrix is refused without a
// message.
int QZ_fMRIProcessing::ReadMatFile(const std::string& matPath, double (*const matrix)[4]) {
    if (matrix == nullptr) return -1;
    MATFile* file = matOpen(matPath.c_str(), "r");
    if (file == nullptr) {
        ShowMessage("Opening matfile failed");
        return -1;
    }
    mxArray* affine = matGetVariable(file, "Affine");
    const double* data = mxGetData(affine);
    const bool usable = data != nullptr && mxGetM(affine) == 4 && mxGetN(affine) == 4;
    if (usable) {
        // Column-major in the file, rows of four here.
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) matrix[j][k] = data[j + 4 * k];
    }
    // Freed only after the copy, since data points into this array, and before the check so that a
    // failure also closes the file.
    mxFree(affine);
    matClose(file);
    if (!usable) {
        ShowMessage("The MAT file " + matPath + " holds no 4 x 4 \"Affine\" matrix of doubles.");
        return -1;
    }
    return 0;
}
