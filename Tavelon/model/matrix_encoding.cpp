// Encoding lists from four plain n x n matrices (row i describes region i: matrix 0 its
// synchronous inputs, 1 its asynchronous inputs, 2 and 3 its synchronous and asynchronous outputs;
// entry (i, j) > 0 names region j). Only region indexes are listed.
#include "QZ_fMRIProcessing.h"
#include "model/encoding_lists.h"

#include <vector>

using tavelon::kListCapacity;

namespace {

// pEncodePar with room for n records (kept when large enough), their counts set to 0.
DCMIOBAENCODEPAR* ClearedRecords(QZ_fMRIProcessing& q, int n) {
    DCMIOBAENCODEPAR* records = q.pEncodePar.Grow(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k) records[i].nCount[k] = 0;
    return records;
}

bool UsableArguments(QZ_fMRIProcessing& q, int n, std::initializer_list<const float*> matrices) {
    if (const std::string problem = tavelon::RegionCountProblem(n); !problem.empty()) {
        q.ShowMessage(problem);
        return false;
    }
    for (const float* m : matrices)
        if (m == nullptr) {
            q.ShowMessage("The encoding lists need all four connection matrices.");
            return false;
        }
    return true;
}

// Appends region to a list that has room; a region can be listed twice (once per candidate kind),
// so a list can fill up before the candidates run out.
void Append(DCMIOBAENCODEPAR& record, int list, int region) {
    if (record.nCount[list] < kListCapacity) record.nIndex[list][record.nCount[list]++] = region;
}

}  // namespace

DCMIOBAENCODEPAR* QZ_fMRIProcessing::ObtainDCMIOBAEncodePar(int n, float* synInputs, float* asynInputs,
                                                            float* synOutputs, float* asynOutputs) {
    if (!UsableArguments(*this, n, {synInputs, asynInputs, synOutputs, asynOutputs})) return nullptr;
    DCMIOBAENCODEPAR* records = ClearedRecords(*this, n);
    const float* matrices[4] = {synInputs, asynInputs, synOutputs, asynOutputs};
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k)
            tavelon::AppendPositiveEntries(matrices[k] + static_cast<size_t>(i) * n, n, records[i], k, false);
    return records;
}

DCMIOBAENCODEPAR* QZ_fMRIProcessing::CorElimatedDCMIOBACodePar(int n, float* synInputs, float* asynInputs,
                                                               float* synOutputs, float* asynOutputs) {
    if (!UsableArguments(*this, n, {synInputs, asynInputs, synOutputs, asynOutputs})) return nullptr;
    DCMIOBAENCODEPAR* records = ClearedRecords(*this, n);
    const auto drives = [&](const float* matrix, int from, int to) { return matrix[static_cast<size_t>(to) * n + from] > 0.0f; };

    // A region with both kinds of input is a candidate twice, so there are up to 2n candidates.
    std::vector<int> nBA(2 * static_cast<size_t>(n));
    std::vector<float> fEVal(2 * static_cast<size_t>(n));
    std::vector<int> nBAMax;
    std::vector<int> next;
    for (int i = 0; i < n; ++i) {
        int candidates = 0;
        for (int j = 0; j < n; ++j) {
            const float synchronous = synInputs[static_cast<size_t>(i) * n + j];
            const float asynchronous = asynInputs[static_cast<size_t>(i) * n + j];
            if (synchronous > 0.0f) nBA[candidates] = j, fEVal[candidates++] = synchronous;
            if (asynchronous > 0.0f) nBA[candidates] = j, fEVal[candidates++] = asynchronous;
        }
        tavelon::DescendingExchangeSort(candidates, nBA.data(), fEVal.data());
        nBAMax.assign(nBA.begin(), nBA.begin() + candidates);

        // Keep the strongest candidate and drop every remaining one that it drives either way.
        while (!nBAMax.empty()) {
            const int top = nBAMax.front();
            if (drives(synInputs, top, i))
                Append(records[i], 0, top);
            else if (drives(asynInputs, top, i))
                Append(records[i], 1, top);
            if (nBAMax.size() == 1) break;
            next.clear();
            for (size_t p = 1; p < nBAMax.size(); ++p) {
                const int j = nBAMax[p];
                const size_t entry = static_cast<size_t>(j) * n + top;
                if (synInputs[entry] <= 0.0f && asynInputs[entry] <= 0.0f) next.push_back(j);
            }
            nBAMax.swap(next);
        }
        tavelon::AppendPositiveEntries(synOutputs + static_cast<size_t>(i) * n, n, records[i], 2, false);
        tavelon::AppendPositiveEntries(asynOutputs + static_cast<size_t>(i) * n, n, records[i], 3, false);
    }
    return records;
}
