// Connection matrices reduced to the links of the model: the connections that the models' output
// lists name. The analysis commands apply it to their connectivity before the group tests.
#include "QZ_fMRIProcessing.h"
#include "model/encoding_lists.h"

#include <algorithm>
#include <vector>

namespace {

// Stored as fSynchP in the cells that the chosen list does not name; it lies far above 1, the
// largest value a probability can take.
constexpr float kNone = 100000.0f;

// The records come back from the regression files, so their output lists are checked before they
// index the matrices. Returns an empty text when lists `first` .. `last` of every record are usable.
std::string OutputListProblem(int n, int blocks, const MLREGPAR* records, int first, int last) {
    // Records lie block after block, n to a block, so r splits into region r % n and block r / n,
    // both shown from 1: with n = 84, r = 100 is region 17 in block 2.
    for (size_t r = 0; r < static_cast<size_t>(blocks) * n; ++r)
        for (int k = first; k <= last; ++k) {
            // The count must be proved first, because the loop over the entries trusts it as its
            // bound within the fixed-size list.
            const int count = records[r].nCount[k];
            if (count < 0 || count > tavelon::kListCapacity)
                return "The model of region " + std::to_string(r % n + 1) + " in block " + std::to_string(r / n + 1) +
                       " is damaged; the connection matrices were left as they are.";
            for (int e = 0; e < count; ++e)
                if (records[r].nIndex[k][e] < 0 || records[r].nIndex[k][e] >= n)
                    return "The model of region " + std::to_string(r % n + 1) + " in block " +
                           std::to_string(r / n + 1) + " names a region outside 1 .. " + std::to_string(n) +
                           "; the connection matrices were left as they are.";
        }
    return {};
}

bool Usable(QZ_fMRIProcessing& q, int n, int blocks, const PBCONNPR* matrices, const MLREGPAR* records, int first,
            int last) {
    // Each check runs only while no problem is found, so the first one is shown. The order
    // matters: n is proved before it divides and bounds indexes, and the pointers before the
    // records are read. Zero blocks pass even with null pointers, and the callers then return 1.
    std::string problem = tavelon::RegionCountProblem(n);
    if (problem.empty() && blocks < 0) problem = "The number of connection matrices cannot be negative.";
    if (problem.empty() && blocks > 0 && (matrices == nullptr || records == nullptr))
        problem = "The reduction needs the connection matrices and the models.";
    if (problem.empty() && blocks > 0) problem = OutputListProblem(n, blocks, records, first, last);
    if (problem.empty()) return true;
    q.ShowMessage(problem);
    return false;
}

}  // namespace

int QZ_fMRIProcessing::MLRParToPbConnMatrixNew(int n, int blocks, PBCONNPR* matrices, MLREGPAR* records) {
    // Everything is checked before the first write, so a refusal returns 0 with the matrices
    // untouched.
    if (!Usable(*this, n, blocks, matrices, records, 2, 3)) return 0;
    const size_t cells = static_cast<size_t>(n) * n;
    std::vector<PBCONNPR> reduced(static_cast<size_t>(blocks) * cells);  // every field at its default
    for (size_t b = 0; b < static_cast<size_t>(blocks); ++b)
        for (int i = 0; i < n; ++i) {
            const MLREGPAR& model = records[b * n + i];
            for (int k = 2; k <= 3; ++k)
                for (int e = 0; e < model.nCount[k]; ++e) {
                    // Row i is the region that owns the list and the column is the listed region:
                    // with n = 84, b = 1, i = 2 and index 5 the cell is 7056 + 168 + 5 = 7229. A
                    // region listed twice copies the same cell again, with the same result.
                    const size_t cell = b * cells + static_cast<size_t>(i) * n + model.nIndex[k][e];
                    reduced[cell].fSynchWeight = matrices[cell].fSynchWeight;
                    reduced[cell].fSynchP = matrices[cell].fSynchP;
                }
        }
    // The whole record is replaced, so even a kept cell retains only its fSynchWeight and fSynchP;
    // its other fields fall back to their defaults.
    std::copy(reduced.begin(), reduced.end(), matrices);
    return 1;
}

int QZ_fMRIProcessing::MLRParToPbConnMatrix(int n, int blocks, PBCONNPR* matrices, MLREGPAR* records, int selector) {
    // Any selector other than 1 means list 3. Only the chosen list is checked, so damage in the
    // other does not stop the reduction.
    const int list = selector == 1 ? 2 : 3;
    if (!Usable(*this, n, blocks, matrices, records, list, list)) return 0;
    const size_t cells = static_cast<size_t>(n) * n;
    std::vector<float> pValues(cells);
    for (size_t b = 0; b < static_cast<size_t>(blocks); ++b) {
        PBCONNPR* block = matrices + b * cells;
        // The buffer serves one block at a time and must be refilled, or values kept for the
        // previous block would show up in this one.
        std::fill(pValues.begin(), pValues.end(), kNone);
        for (int i = 0; i < n; ++i) {
            const MLREGPAR& model = records[b * n + i];
            for (int e = 0; e < model.nCount[list]; ++e) {
                const size_t cell = static_cast<size_t>(i) * n + model.nIndex[list][e];
                pValues[cell] = block[cell].fSynchP;
            }
        }
        // Only fSynchP is written back, after all kept values have been gathered; the other fields
        // of each cell stay as they were, unlike in MLRParToPbConnMatrixNew.
        for (size_t c = 0; c < cells; ++c) block[c].fSynchP = pValues[c];
    }
    return 1;
}
