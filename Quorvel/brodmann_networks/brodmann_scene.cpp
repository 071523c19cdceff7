/*
 * Shared steps the Brodmann views take before drawing: they test their inputs, take their own copy
 * of the region centres and size the square picture by the volume's diagonal.
 */
#include "brodmann_networks/brodmann_scene.h"

#include "frame/render_checks.h"

#include <cmath>

bool BrodmannInputsFit(QZ_3DReconstruct& object, const nifti_image* templateImage, const nifti_image* labels,
                       std::span<const float> matrix) {
    // The first problem ends the checks, so GridVoxels reads the template only after it has been
    // accepted.
    std::string problem = TemplateAndLabelsProblem(templateImage, labels);
    if (problem.empty()) problem = TableProblem(matrix, int64_t{kBrodmannRegions} * kBrodmannRegions);
    if (problem.empty()) problem = OpacityProblem(object.OpacityCount(), GridVoxels(templateImage));
    if (problem.empty()) return true;
    object.ShowMessage(problem);
    return false;
}

std::vector<IntPoint3> BrodmannCentres(QZ_3DReconstruct& object) {
    // The array belongs to the spreadsheet object; the views keep their own copy.
    const BACOORdPAR* read = object.ReadRegionCentres(kBrodmannRegions);
    if (!read) return {};
    std::vector<IntPoint3> centres(kBrodmannRegions + 1);
    for (int k = 1; k <= kBrodmannRegions; ++k) centres[static_cast<size_t>(k)] = {read[k].x, read[k].y, read[k].z};
    return centres;
}

int BrodmannViewSide(int nx, int ny, int nz) {
    // For 181 x 217 x 181 the sum is 112611 and its root about 335.6; the cast drops the fraction.
    return static_cast<int>(std::sqrt(static_cast<float>(nx * nx + ny * ny + nz * nz)));
}
