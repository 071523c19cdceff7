// Encoding lists per group from the group one-sample tests of the synchronous and asynchronous
// connection arrays: record g * n + i holds region i of group g, with the tests' t values.
#include "QZ_fMRIProcessing.h"
#include "model/encoding_lists.h"

#include <vector>

DCMIOBAENCODEPAR* QZ_fMRIProcessing::NewDCMIOBAEncodePar(int n, PBCONNPR* synchronous, PBCONNPR* asynchronous,
                                                         int type, CORRECTPAR* settings) {
    if (const std::string problem = tavelon::RegionCountProblem(n); !problem.empty()) {
        ShowMessage(problem);
        return nullptr;
    }
    if (synchronous == nullptr || asynchronous == nullptr || settings == nullptr) {
        ShowMessage("The encoding lists need both connection arrays and the statistics settings.");
        return nullptr;
    }
    constexpr size_t kGroups = 4;
    const size_t cells = static_cast<size_t>(n) * n;
    // Each test replaces the buffer of the one before, so every result is copied first.
    std::vector<float> tests[4];
    const auto copy = [&](std::vector<float>& into, const float* result) { into.assign(result, result + kGroups * cells); };
    copy(tests[0], InputCPbOneSTtest(synchronous, n, type, settings));
    copy(tests[1], InputCPbOneSTtest(asynchronous, n, type, settings));
    copy(tests[2], OutputCPbOneSTtest(synchronous, n, type, settings));
    copy(tests[3], OutputCPbOneSTtest(asynchronous, n, type, settings));

    DCMIOBAENCODEPAR* records = pEncodePar.Grow(kGroups * n);
    for (size_t r = 0; r < kGroups * n; ++r)
        for (int k = 0; k < 4; ++k) records[r].nCount[k] = 0;
    for (size_t g = 0; g < kGroups; ++g)
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < 4; ++k)
                tavelon::AppendPositiveEntries(tests[k].data() + g * cells + static_cast<size_t>(i) * n, n,
                                               records[g * n + i], k, true);
    return records;
}
