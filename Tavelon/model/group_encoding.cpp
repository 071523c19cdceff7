// Encoding lists per group from the group one-sample tests of the synchronous and asynchronous
// connection arrays: record g * n + i holds region i of group g, with the tests' t values.
#include "QZ_fMRIProcessing.h"
#include "model/encoding_lists.h"

DCMIOBAENCODEPAR* QZ_fMRIProcessing::NewDCMIOBAEncodePar(int n, PBCONNPR* synchronous, PBCONNPR* asynchronous,
                                                         int type, CORRECTPAR* settings) {
    if (const std::string problem = tavelon::ConnectionArraysProblem(n, synchronous, asynchronous, settings);
        !problem.empty()) {
        ShowMessage(problem);
        return nullptr;
    }
    constexpr size_t kGroups = 4;
    const size_t cells = static_cast<size_t>(n) * n;
    const tavelon::ListTables tests = tavelon::CopyListTables(kGroups * cells, [&](int list) {
        PBCONNPR* stack = list % 2 == 0 ? synchronous : asynchronous;
        return list < 2 ? InputCPbOneSTtest(stack, n, type, settings) : OutputCPbOneSTtest(stack, n, type, settings);
    });

    DCMIOBAENCODEPAR* records = pEncodePar.Grow(kGroups * n);
    for (size_t r = 0; r < kGroups * n; ++r)
        for (int k = 0; k < 4; ++k) records[r].nCount[k] = 0;
    for (size_t g = 0; g < kGroups; ++g) tavelon::AppendBlockRows(tests, g, n, records + g * n);
    return records;
}
