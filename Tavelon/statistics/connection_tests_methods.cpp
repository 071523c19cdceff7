// One-sample tests of connections with correction, and the per-subject degree matrices.
#include "QZ_fMRIProcessing.h"
#include "statistics/matrix_cells.h"
#include "statistics/connection_tests.h"

#include <algorithm>

using tavelon::GroupLayout;
using tavelon::Orientation;

namespace {


// The connection stage of every subject of the stack into pConnMatrix.
float* DegreeMatrices(QZ_fMRIProcessing& q, const PBCONNPR* stack, int n, int type, const CORRECTPAR* settings,
                      Orientation orientation) {
    if (settings == nullptr || n < 1 || stack == nullptr) return q.pConnMatrix.Renew(0);
    const GroupLayout layout = tavelon::GroupLayoutOf(*settings);
    float* result = q.pConnMatrix.Renew(layout.total * Cells(n));
    tavelon::ConnectionStage(stack, n, type, settings->nCorrectMethod, settings->fAlpha, orientation,
                             tavelon::SubjectsOfGroups(layout, {0, 1, 2, 3}), result);
    return result;
}

// The connection stage, then the group stage into the four slots of pTestBuf.
float* GroupTests(QZ_fMRIProcessing& q, const PBCONNPR* stack, int n, int type, const CORRECTPAR* settings,
                  Orientation orientation, const int slotOfGroup[4]) {
    const float* stage = DegreeMatrices(q, stack, n, type, settings, orientation);
    float* slots = q.pTestBuf.Renew(4 * Cells(n));
    if (settings == nullptr || n < 1 || stack == nullptr) return slots;
    tavelon::GroupStage(stage, n, tavelon::GroupLayoutOf(*settings), slotOfGroup, settings->nGrpCorrectMethod,
                        settings->fGrpAlpha, slots);
    return slots;
}

constexpr int kSlotPerGroup[4] = {0, 1, 2, 3};

// Zeroes every row but region - 1 (1-based region) in each of the four slots.
float* KeepRegionRowOfFourGroups(float* slots, int n, int region) {
    for (int g = 0; g < 4; ++g)
        for (int r = 0; r < n; ++r)
            if (r + 1 != region) std::fill(slots + g * Cells(n) + r * n, slots + g * Cells(n) + (r + 1) * n, 0.0f);
    return slots;
}

}  // namespace

float* QZ_fMRIProcessing::OutputDegreeMatrix(PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return DegreeMatrices(*this, stack, n, type, settings, Orientation::Output);
}

float* QZ_fMRIProcessing::InputDegreeMatrix(PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return DegreeMatrices(*this, stack, n, type, settings, Orientation::Input);
}

float* QZ_fMRIProcessing::OutputCPbOneSTtest(PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return GroupTests(*this, stack, n, type, settings, Orientation::Output, kSlotPerGroup);
}

float* QZ_fMRIProcessing::InputCPbOneSTtest(PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return GroupTests(*this, stack, n, type, settings, Orientation::Input, kSlotPerGroup);
}

float* QZ_fMRIProcessing::OutputBACPbOneSTtest(int region, PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return KeepRegionRowOfFourGroups(OutputCPbOneSTtest(stack, n, type, settings), n, region);
}

float* QZ_fMRIProcessing::InputBACPbOneSTtest(int region, PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return KeepRegionRowOfFourGroups(InputCPbOneSTtest(stack, n, type, settings), n, region);
}

float* QZ_fMRIProcessing::TwoGrpCPbOneSTtest(PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    // The second group goes to slot 0; the first is tested and not kept; slot 1 stays zero.
    constexpr int kTwoGroupSlots[4] = {-1, 0, 2, 3};
    return GroupTests(*this, stack, n, type, settings, Orientation::Output, kTwoGroupSlots);
}
