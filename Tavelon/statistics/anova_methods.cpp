// Three-group analysis of variance of connection matrices and of region values, with post hoc
// comparisons of the pairs (1, 3), (2, 3) and (1, 2) into the three slots of pTestBuf.
//
// The three groups are groups one, two and four of the settings; each is read from its own place in
// the stack (after all subjects of the groups before it, group three included), so a nonzero size
// of group three never shifts which subjects the third group holds.
#include "QZ_fMRIProcessing.h"
#include "statistics/matrix_cells.h"
#include "statistics/connection_tests.h"
#include "statistics/three_group_anova.h"

#include <algorithm>

using tavelon::GroupLayout;
using tavelon::Orientation;

namespace {

constexpr int kTestedGroups[3] = {0, 1, 3};


void TestedSizes(const GroupLayout& layout, int size[3]) {
    for (int k = 0; k < 3; ++k) size[k] = layout.size[kTestedGroups[k]];
}

// The connection stage of the three groups' subjects into pConnMatrix, then the analysis of every
// cell into pTestBuf.
float* ConnectionAnova(QZ_fMRIProcessing& q, const PBCONNPR* stack, int n, int type, const CORRECTPAR* settings,
                       Orientation orientation) {
    if (stack == nullptr || n < 1 || settings == nullptr) {
        q.pConnMatrix.Renew(0);
        return q.pTestBuf.Renew(0);
    }
    const GroupLayout layout = tavelon::GroupLayoutOf(*settings);
    const std::vector<int> subjects = tavelon::SubjectsOfGroups(layout, {0, 1, 3});
    float* stage = q.pConnMatrix.Renew(subjects.size() * Cells(n));
    tavelon::ConnectionStage(stack, n, type, settings->nCorrectMethod, settings->fAlpha, orientation, subjects, stage);
    float* slots = q.pTestBuf.Renew(3 * Cells(n));
    int size[3];
    TestedSizes(layout, size);
    tavelon::ThreeGroupAnova(stage, static_cast<long long>(Cells(n)), size, settings->nGrpCorrectMethod,
                             settings->fGrpAlpha, tavelon::PostHocGates{}, slots);
    return slots;
}

// Zeroes every row but region - 1 (1-based region) in each of the three slots.
float* KeepRegionRow(float* slots, int n, int region) {
    for (int k = 0; k < 3; ++k)
        for (int r = 0; r < n; ++r)
            if (r + 1 != region) std::fill(slots + k * Cells(n) + r * n, slots + k * Cells(n) + (r + 1) * n, 0.0f);
    return slots;
}

}  // namespace

float* QZ_fMRIProcessing::OutputCPbPConnANOVA(PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return ConnectionAnova(*this, stack, n, type, settings, Orientation::Output);
}

float* QZ_fMRIProcessing::InputCPbPConnANOVA(PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return ConnectionAnova(*this, stack, n, type, settings, Orientation::Input);
}

float* QZ_fMRIProcessing::OutputBACPbPConnANOVA(int region, PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    float* slots = OutputCPbPConnANOVA(stack, n, type, settings);
    return n > 0 && stack != nullptr && settings != nullptr ? KeepRegionRow(slots, n, region) : slots;
}

float* QZ_fMRIProcessing::InputBACPbPConnANOVA(int region, PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    float* slots = InputCPbPConnANOVA(stack, n, type, settings);
    return n > 0 && stack != nullptr && settings != nullptr ? KeepRegionRow(slots, n, region) : slots;
}

float* QZ_fMRIProcessing::OutputPowerSpectrumANOVA(PBCONNPR* stack, int n, CORRECTPAR* settings) {
    if (stack == nullptr || n < 1 || settings == nullptr) {
        pConnMatrix.Renew(0);
        return pTestBuf.Renew(0);
    }
    const GroupLayout layout = tavelon::GroupLayoutOf(*settings);
    const std::vector<int> subjects = tavelon::SubjectsOfGroups(layout, {0, 1, 3});
    float* values = pConnMatrix.Renew(subjects.size() * n);
    for (size_t k = 0; k < subjects.size(); ++k)
        for (int r = 0; r < n; ++r)
            values[k * n + r] = stack[static_cast<size_t>(subjects[k]) * n + r].fSynchWeight;
    float* slots = pTestBuf.Renew(3 * static_cast<size_t>(n));
    int size[3];
    TestedSizes(layout, size);
    tavelon::PostHocGates gates;
    gates.gate[0] = 0.05f;  // the region-value test admits the first pair at a permutation p below 0.05
    tavelon::ThreeGroupAnova(values, n, size, settings->nGrpCorrectMethod, settings->fGrpAlpha, gates, slots);
    return slots;
}
