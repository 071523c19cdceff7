// anova_bench [N] [REPEATS]: OutputCPbPConnANOVA on N x N connections (116, the AAL matrix, when not
// given) of three groups of 20 subjects with every cell tested (its permutation tests included). bench/run.sh runs it on all
// cores beside itself on one thread (VELMORAN_THREADS=1): no Python library offers this test, and the
// check shows both runs give the same slots. The groups' spreads differ, so most cells reach the
// permutation tests of their pairs.
#include "QZ_fMRIProcessing.h"
#include "bench_report.h"
#include "velmoran_common/parallel_for.h"
#include "velmoran_common/windows_rand.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::max(2, std::atoi(argv[1])) : 116;
    const int repeats = RepeatsArgument(argc, argv, 2);
    const int perGroup = 20, subjects = 3 * perGroup;
    const float spread[3] = {0.1f, 1.0f, 0.4f}, shift[3] = {0.3f, 0.0f, 0.1f};
    std::vector<PBCONNPR> stack(static_cast<size_t>(subjects) * n * n);
    WindowsRandom random(12345);
    for (int s = 0; s < subjects; ++s)
        for (int u = 0; u < n * n; ++u) {
            float noise = 0.0f;
            for (int k = 0; k < 12; ++k) noise += random.Next() / 32768.0f;
            PBCONNPR& record = stack[static_cast<size_t>(s) * n * n + u];
            record.fSynchWeight = shift[s / perGroup] + spread[s / perGroup] * (noise - 6.0f);
            record.fSynchP = 0.001f;
        }
    CORRECTPAR settings;
    settings.nGrpSize[0] = settings.nGrpSize[1] = settings.nGrpSize[3] = perGroup;
    settings.nCorrectMethod = 2;  // keep every connection: all cells are tested
    settings.nGrpCorrectMethod = 1;

    QZ_fMRIProcessing q;
    const float* result = nullptr;
    const BenchTimes times = TimeRepeats(repeats, [&] { result = q.OutputCPbPConnANOVA(stack.data(), n, 1, &settings); });
    double sum = 0.0;
    for (int s = 0; s < 3 * n * n; ++s) sum += result[s];
    ReportTimes(times, repeats);
    ReportThreads(WorkerThreadCount());
    ReportCheck(sum);
    ReportSays("OutputCPbPConnANOVA: F test of every cell over 3 x 20 subjects, then the permutation tests of its "
               "group pairs (Windows generator), float32 slots");
    return 0;
}
