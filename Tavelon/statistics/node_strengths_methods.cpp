// Corrected node strengths and the weights of one region to a typed list of regions.
#include "QZ_fMRIProcessing.h"
#include "statistics/matrix_cells.h"
#include "statistics/connection_tests.h"
#include "statistics/region_list.h"

#include <vector>

using tavelon::Orientation;

namespace {


// The corrected matrices of the subjects of groups one, two and four (each group from its own
// place in the stack) into pConnMatrix; returns their count.
size_t CorrectedStack(QZ_fMRIProcessing& q, const PBCONNPR* stack, int n, int type, const CORRECTPAR* settings,
                      Orientation orientation) {
    // settings is dereferenced just below, so a null one has to stop here too. The zero count
    // makes the callers' loops and result arrays empty.
    if (stack == nullptr || n < 1 || settings == nullptr) {
        q.pConnMatrix.Renew(0);
        return 0;
    }
    const std::vector<int> subjects = tavelon::SubjectsOfGroups(tavelon::GroupLayoutOf(*settings), {0, 1, 3});
    float* stage = q.pConnMatrix.Renew(subjects.size() * Cells(n));
    tavelon::ConnectionStage(stack, n, type, settings->nCorrectMethod, settings->fAlpha, orientation, subjects, stage);
    return subjects.size();
}

// Adds up the positive cells in each row of each subject's corrected matrix; zero, negative and
// NaN cells fail the > 0 test and add nothing. A row of 0, 2.5, -1 and 0.5 gives 3.0.
float* Strengths(QZ_fMRIProcessing& q, OwnedBuffer<float>& out, const PBCONNPR* stack, int n, int type,
                 const CORRECTPAR* settings, Orientation orientation) {
    const size_t subjects = CorrectedStack(q, stack, n, type, settings, orientation);
    float* result = out.Renew(subjects * (n > 0 ? n : 0));
    // Fetched only after CorrectedStack has run, since that call renews the buffer and an earlier
    // pointer could be stale.
    const float* stage = q.pConnMatrix.get();
    for (size_t s = 0; s < subjects; ++s)
        for (int r = 0; r < n; ++r) {
            const float* row = stage + s * Cells(n) + static_cast<size_t>(r) * n;
            float sum = 0.0f;
            for (int c = 0; c < n; ++c)
                if (row[c] > 0.0f) sum += row[c];
            result[s * n + r] = sum;
        }
    return result;
}

// At most this many regions are read from a typed list.
constexpr int kMaxListedRegions = 84;

// Copies the listed columns of one row per subject, each to its own region's place, so the result
// stays n wide whatever the list holds. With n = 90, region 4, subject 1 and number 7, cell 8100 +
// 360 + 6 = 8466 goes to result[96].
float* ListedWeights(QZ_fMRIProcessing& q, OwnedBuffer<float>& out, const PBCONNPR* stack, int n, int type,
                     const CORRECTPAR* settings, Orientation orientation, int region, const std::u16string& list) {
    const size_t subjects = CorrectedStack(q, stack, n, type, settings, orientation);
    float* result = out.Renew(subjects * (n > 0 ? n : 0));
    if (region < 0 || region >= n) return result;  // no such row: nothing to copy
    const std::vector<int> listed = tavelon::ParseRegionList(list, n, kMaxListedRegions);
    const float* stage = q.pConnMatrix.get();
    // number - 1 is used as a column without a check, so the parser must keep its numbers within
    // 1..n.
    for (size_t s = 0; s < subjects; ++s)
        for (int number : listed)
            result[s * n + (number - 1)] = stage[s * Cells(n) + static_cast<size_t>(region) * n + (number - 1)];
    return result;
}

}  // namespace

float* QZ_fMRIProcessing::OutputCPbPConn(PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return Strengths(*this, pOutCPbConn, stack, n, type, settings, Orientation::Output);
}

float* QZ_fMRIProcessing::InputCPbPConn(PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return Strengths(*this, pInCPbConn, stack, n, type, settings, Orientation::Input);
}

// Shares pOutCPbConn with OutputCPbPConn, so each of the two calls replaces the other's result.
float* QZ_fMRIProcessing::OutputCPbPBAConn(PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int region,
                                           std::u16string list) {
    return ListedWeights(*this, pOutCPbConn, stack, n, type, settings, Orientation::Output, region, list);
}

// Refills pConnMatrix as the three methods above do, so output-oriented matrices left there by an
// earlier call are lost.
float* QZ_fMRIProcessing::InputCPbPBAConn(PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int region,
                                          std::u16string list) {
    return ListedWeights(*this, pInCPbConn, stack, n, type, settings, Orientation::Input, region, list);
}
