// The subject's final time-domain model: the regression repeated while inputs get negative
// coefficients, each pass dropping them, then the output lists derived from the inputs.
#include "QZ_fMRIProcessing.h"
#include "model/encoding_lists.h"
#include "model/pruned_regression.h"
#include "model/time_domain_regression.h"

#include <algorithm>
#include <vector>

using tavelon::kListCapacity;

namespace tavelon {

int DropNegativeInputs(int n, const MLREGPAR* result, DCMIOBAENCODEPAR* working) {
    int negatives = 0;
    for (int r = 0; r < n; ++r)
        for (int list = 0; list < 2; ++list) {
            DCMIOBAENCODEPAR& record = working[r];
            const int count = record.nCount[list];
            const float* coefficients = result[r].fCoef[list];
            const int negative = static_cast<int>(std::count_if(coefficients, coefficients + count, [](float c) { return c < 0.0f; }));
            negatives += negative;
            if (negative == 0) continue;
            int kept = 0;
            for (int k = 0; k < count; ++k)
                if (coefficients[k] > 0.0f) {
                    record.nIndex[list][kept] = record.nIndex[list][k];
                    record.fValue[list][kept] = coefficients[k];
                    ++kept;
                }
            record.nCount[list] = kept;
        }
    return negatives;
}

}  // namespace tavelon

namespace {

MLREGPAR* PrunedRegression(QZ_fMRIProcessing& q, const tavelon::RegressionVariant& variant, int maximumPasses, int n,
                           BAMASKPAR* tables, nifti_image* image, const DCMIOBAENCODEPAR* lists) {
    if (const std::string problem = tavelon::RegionCountProblem(n); !problem.empty()) {
        q.ShowMessage(problem);
        return nullptr;
    }
    if (lists == nullptr) {
        q.ShowMessage("The regression needs the region tables, the series and the encoding lists.");
        return nullptr;
    }
    std::vector<DCMIOBAENCODEPAR> working(lists, lists + n);
    // The passes run back to back on the image they prepare, so each can start from what the
    // previous one left: its summary of the values and, when its preparation changes nothing, its
    // sums of the region means.
    tavelon::RegressionCarry carry;
    MLREGPAR* result = nullptr;
    for (int pass = 1; pass <= maximumPasses; ++pass) {
        result = tavelon::RunTimeDomainRegression(q, variant, n, tables, image, working.data(), &carry);
        if (result == nullptr) return nullptr;
        if (tavelon::DropNegativeInputs(n, result, working.data()) == 0) break;
    }
    // The result's lists 0 and 1 are those it was fitted with (before the last pruning).
    q.DeriveOutputLists(n, result);
    return result;
}

}  // namespace

MLREGPAR* QZ_fMRIProcessing::MLREGParMethodOne(int n, BAMASKPAR* tables, nifti_image* image, DCMIOBAENCODEPAR* lists) {
    return PrunedRegression(*this, tavelon::kLevelRegression, 20, n, tables, image, lists);
}

MLREGPAR* QZ_fMRIProcessing::MLREGParMethodTwo(int n, BAMASKPAR* tables, nifti_image* image, DCMIOBAENCODEPAR* lists) {
    return PrunedRegression(*this, tavelon::kIncrementRegression, 50, n, tables, image, lists);
}

void QZ_fMRIProcessing::DeriveOutputLists(int n, MLREGPAR* records) {
    if (records == nullptr || !tavelon::RegionCountProblem(n).empty()) return;
    struct OUTLISTPAR {
        int nSynOutNum = 0;
        int nSynOutBA[kListCapacity];
        int nAsynOutNum = 0;
        int nAsynOutBA[kListCapacity];
    };
    std::vector<OUTLISTPAR> outputs(static_cast<size_t>(n));
    // A region named more than 200 times in one kind of list (possible only with repeated entries)
    // keeps its first 200 namings.
    const auto name = [](int* list, int& count, int region) {
        if (count < kListCapacity) list[count++] = region;
    };
    for (int i = 0; i < n; ++i) {
        for (int e = 0; e < std::clamp(records[i].nCount[0], 0, kListCapacity); ++e) {
            const int s = records[i].nIndex[0][e];
            if (s >= 0 && s < n) name(outputs[s].nSynOutBA, outputs[s].nSynOutNum, i);
        }
        for (int e = 0; e < std::clamp(records[i].nCount[1], 0, kListCapacity); ++e) {
            const int s = records[i].nIndex[1][e];
            if (s >= 0 && s < n) name(outputs[s].nAsynOutBA, outputs[s].nAsynOutNum, i);
        }
    }
    for (int i = 0; i < n; ++i) {
        records[i].nCount[2] = outputs[i].nSynOutNum;
        std::copy(outputs[i].nSynOutBA, outputs[i].nSynOutBA + outputs[i].nSynOutNum, records[i].nIndex[2]);
        records[i].nCount[3] = outputs[i].nAsynOutNum;
        std::copy(outputs[i].nAsynOutBA, outputs[i].nAsynOutBA + outputs[i].nAsynOutNum, records[i].nIndex[3]);
    }
}
