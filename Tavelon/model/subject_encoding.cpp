// Encoding lists per subject from the corrected connection matrices of every subject: the builder
// of the model's regression job. Each list is sorted by value and cut at a minimum value.
#include "QZ_fMRIProcessing.h"
#include "model/encoding_lists.h"
#include "statistics/connection_tests.h"

#include <algorithm>
#include <vector>

using tavelon::kListCapacity;

namespace {

// The cut of each list: synchronous lists keep values above 0.1, asynchronous ones above 0.05. The
// stored float is compared in double, so the single-precision 0.1 (0.100000001...) and 0.05 stay.
constexpr double kListThreshold[4] = {0.1, 0.05, 0.1, 0.05};

// Replaces each list of `target` by the leading entries of the sorted list above its threshold.
void KeepLeadingAboveThreshold(const DCMIOBAENCODEPAR& sorted, DCMIOBAENCODEPAR& target) {
    for (int k = 0; k < 4; ++k) {
        int kept = 0;
        while (kept < sorted.nCount[k] && static_cast<double>(sorted.fValue[k][kept]) > kListThreshold[k]) {
            target.nIndex[k][kept] = sorted.nIndex[k][kept];
            target.fValue[k][kept] = sorted.fValue[k][kept];
            ++kept;
        }
        target.nCount[k] = kept;
    }
}

}  // namespace

DCMIOBAENCODEPAR* QZ_fMRIProcessing::SortEncodeLists(DCMIOBAENCODEPAR* records, int n) {
    if (records == nullptr || !tavelon::RegionCountProblem(n).empty()) return nullptr;
    DCMIOBAENCODEPAR* sorted = pSortedEncodePar.Grow(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) {
        for (int k = 0; k < 4; ++k) {
            const int count = std::clamp(records[r].nCount[k], 0, kListCapacity);
            int* indexes = sorted[r].nIndex[k];
            float* values = sorted[r].fValue[k];
            std::copy(records[r].nIndex[k], records[r].nIndex[k] + count, indexes);
            std::copy(records[r].fValue[k], records[r].fValue[k] + count, values);
            tavelon::DescendingExchangeSort(count, indexes, values);
            sorted[r].nCount[k] = count;
        }
    }
    return sorted;
}

void QZ_fMRIProcessing::FreeSortedEncodeLists() { pSortedEncodePar.Release(); }

DCMIOBAENCODEPAR* QZ_fMRIProcessing::SingleIOBAEncodePar(int n, PBCONNPR* synchronous, PBCONNPR* asynchronous,
                                                         int type, CORRECTPAR* settings) {
    if (const std::string problem = tavelon::ConnectionArraysProblem(n, synchronous, asynchronous, settings);
        !problem.empty()) {
        ShowMessage(problem);
        return nullptr;
    }
    // The subjects are the four groups' subjects, counted as the degree matrices count them.
    const size_t subjects = static_cast<size_t>(tavelon::GroupLayoutOf(*settings).total);
    const size_t cells = static_cast<size_t>(n) * n;
    DCMIOBAENCODEPAR* records = pEncodePar.Renew(subjects * n);

    const tavelon::ListTables degree = tavelon::CopyListTables(subjects * cells, [&](int list) {
        PBCONNPR* stack = list % 2 == 0 ? synchronous : asynchronous;
        return list < 2 ? InputDegreeMatrix(stack, n, type, settings) : OutputDegreeMatrix(stack, n, type, settings);
    });

    for (size_t s = 0; s < subjects; ++s) {
        DCMIOBAENCODEPAR* subject = records + s * n;
        tavelon::AppendBlockRows(degree, s, n, subject);
        // The sort only reads the subject's records, so they need no copy of their own.
        const DCMIOBAENCODEPAR* sorted = SortEncodeLists(subject, n);
        for (int i = 0; i < n; ++i) KeepLeadingAboveThreshold(sorted[i], subject[i]);
    }
    FreeSortedEncodeLists();
    return records;
}
