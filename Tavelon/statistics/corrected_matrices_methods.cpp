// Plain and corrected weight matrices, edge lengths and nodal degrees of connection matrices.
#include "QZ_fMRIProcessing.h"
#include "statistics/matrix_cells.h"
#include "statistics/connection_tests.h"

#include <vector>

using tavelon::Orientation;

namespace {

// Serves two purposes here: the mark of an absent p value on input, and the length
// DirectCPbPConnMatrix writes where no connection passes.
constexpr float kCorrectedAbsent = 100000.0f;


// Looks at weights alone, never at p values, and copies only positive ones. For type 0 a
// synchronous 0.4 with an asynchronous -0.2 therefore stays 0.4, whereas the corrected matrix
// would hold -0.2 if both passed.
float* PlainMatrix(QZ_fMRIProcessing& q, const PBCONNPR* matrix, int n, int type, Orientation orientation) {
    float* result = q.pConnMatrix.Renew(Cells(n));
    if (matrix == nullptr || n < 1) return result;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const PBCONNPR& r = matrix[i * n + j];
            float& cell = result[orientation == Orientation::Output ? i * n + j : j * n + i];
            if ((type == 0 || type == 1) && r.fSynchWeight > 0.0f) cell = r.fSynchWeight;
            if ((type == 0 || type == 2) && r.fAsynchWeight > 0.0f) cell = r.fAsynchWeight;
        }
    }
    return result;
}

// Negative weights survive here when their p passes, unlike in PlainMatrix. The result lives in
// pConnMatrix, which the other matrix methods renew too, so use or copy it before calling one of
// them.
float* CorrectedMatrix(QZ_fMRIProcessing& q, const PBCONNPR* matrix, int n, int type, const CORRECTPAR* settings,
                       Orientation orientation) {
    float* result = q.pConnMatrix.Renew(Cells(n));
    if (matrix == nullptr || n < 1 || settings == nullptr) return result;
    tavelon::ConnectionStageMatrix(matrix, n, type, settings->nCorrectMethod, settings->fAlpha, orientation, result);
    return result;
}

// Nodal degrees of the subjects of groups one, two and four, each group read from its own place
// in the stack; the corrected matrices go to pConnMatrix, the degrees to `degrees`.
int16_t* NodalDegrees(QZ_fMRIProcessing& q, OwnedBuffer<int16_t>& degrees, const PBCONNPR* stack, int n, int type,
                      const CORRECTPAR* settings, Orientation orientation) {
    if (stack == nullptr || n < 1 || settings == nullptr) {
        q.pConnMatrix.Renew(0);
        return degrees.Renew(0);
    }
    // Group three is left out but still counts in the layout, so group four is read from its true
    // place. The output is packed without a gap: block s belongs to subjects[s], not to stack
    // subject s.
    const std::vector<int> subjects = tavelon::SubjectsOfGroups(tavelon::GroupLayoutOf(*settings), {0, 1, 3});
    float* stage = q.pConnMatrix.Renew(subjects.size() * Cells(n));
    tavelon::ConnectionStage(stack, n, type, settings->nCorrectMethod, settings->fAlpha, orientation, subjects, stage);
    int16_t* result = degrees.Renew(subjects.size() * n);
    for (size_t s = 0; s < subjects.size(); ++s)
        for (int r = 0; r < n; ++r) {
            // In Output orientation a row holds the connections leaving region r, in Input
            // orientation those arriving at it, so the same count gives either degree.
            const float* row = stage + s * Cells(n) + static_cast<size_t>(r) * n;
            int16_t degree = 0;
            // Only positive weights count: a row of 0.3, 0, -0.2, 0.5 has degree 2.
            for (int c = 0; c < n; ++c) degree += row[c] > 0.0f;
            result[s * n + r] = degree;
        }
    return result;
}

}  // namespace

float* QZ_fMRIProcessing::OutputPbPConnMatrix(PBCONNPR* matrix, int n, int type) {
    return PlainMatrix(*this, matrix, n, type, Orientation::Output);
}

float* QZ_fMRIProcessing::InputPbPConnMatrix(PBCONNPR* matrix, int n, int type) {
    return PlainMatrix(*this, matrix, n, type, Orientation::Input);
}

float* QZ_fMRIProcessing::OutputCPbPConnMatrix(PBCONNPR* matrix, int n, int type, CORRECTPAR* settings) {
    return CorrectedMatrix(*this, matrix, n, type, settings, Orientation::Output);
}

float* QZ_fMRIProcessing::InputCPbPConnMatrix(PBCONNPR* matrix, int n, int type, CORRECTPAR* settings) {
    return CorrectedMatrix(*this, matrix, n, type, settings, Orientation::Input);
}

float* QZ_fMRIProcessing::DirectCPbPConnMatrix(PBCONNPR* matrix, int n, int type, CORRECTPAR* settings) {
    float* result = pConnMatrix.Renew(Cells(n));
    // A type outside 0 to 2 returns here, before the loop that would fill every cell with the
    // absent length.
    if (matrix == nullptr || n < 1 || settings == nullptr || type < 0 || type > 2) return result;
    // The threshold of the corrected weight matrix, from the same list of p values.
    std::vector<float> scratch(Cells(n));
    // Only the threshold is wanted; the weights go to scratch so that pConnMatrix receives nothing
    // but lengths.
    const float threshold = tavelon::ConnectionStageMatrix(matrix, n, type, settings->nCorrectMethod, settings->fAlpha,
                                                           Orientation::Output, scratch.data());
    // A threshold of -1, returned when nothing can pass, fails every p value, and the whole matrix
    // then holds 100000.
    auto passes = [threshold](float p) { return p != kCorrectedAbsent && p <= threshold; };
    for (size_t r = 0; r < Cells(n); ++r) {
        const PBCONNPR& record = matrix[r];
        float length = kCorrectedAbsent;
        // A synchronous connection has the fixed length 100; an asynchronous one its centroid distance.
        if (type == 0 && passes(record.fSynchP)) length = record.fDistance;
        // The fixed length applies to type 1 alone; for type 0 a connection passing by either p
        // value gets fDistance.
        if (type == 1 && passes(record.fSynchP)) length = 100.0f;
        if ((type == 0 || type == 2) && passes(record.fAsynchP)) length = record.fDistance;
        result[r] = length;
    }
    return result;
}

// Degrees go to pOutDegree and those of the Input method to pInDegree, so neither call overwrites
// the other's degrees. Both renew pConnMatrix, which afterwards holds the matrices of the later
// call only.
short* QZ_fMRIProcessing::OutputCPbPNodaldegree(PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return NodalDegrees(*this, pOutDegree, stack, n, type, settings, Orientation::Output);
}

short* QZ_fMRIProcessing::InputCPbPNodaldegree(PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return NodalDegrees(*this, pInDegree, stack, n, type, settings, Orientation::Input);
}
