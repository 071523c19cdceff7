// Times OutputCPbPConnANOVA on 116 x 116 connections of three groups of 20 subjects, on all cores
// and on one thread (VELMORAN_THREADS=1) in the same run, and checks that both give the same slots.
// The groups' spreads differ, so most cells reach the permutation tests of their pairs.
#include "QZ_fMRIProcessing.h"
#include "velmoran_common/parallel_for.h"
#include "velmoran_common/windows_rand.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double Seconds(QZ_fMRIProcessing& q, std::vector<PBCONNPR>& stack, int n, CORRECTPAR& settings,
               std::vector<float>& slots) {
    const auto start = std::chrono::steady_clock::now();
    const float* result = q.OutputCPbPConnANOVA(stack.data(), n, 1, &settings);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    slots.assign(result, result + 3 * static_cast<size_t>(n) * n);
    return seconds;
}

}  // namespace

int main() {
    const int n = 116, perGroup = 20, subjects = 3 * perGroup;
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
    std::vector<float> all, one;
    unsetenv("VELMORAN_THREADS");
    const double allSeconds = Seconds(q, stack, n, settings, all);
    setenv("VELMORAN_THREADS", "1", 1);
    const double oneSeconds = Seconds(q, stack, n, settings, one);
    unsetenv("VELMORAN_THREADS");

    size_t kept = 0;
    for (float t : all) kept += t != 0.0f;
    std::printf("three-group ANOVA, %d x %d cells, 3 x %d subjects\n", n, n, perGroup);
    std::printf("  all cores (%d threads): %8.3f s\n", WorkerThreadCount(), allSeconds);
    std::printf("  one thread:             %8.3f s   (speed-up %.1fx)\n", oneSeconds, oneSeconds / allSeconds);
    std::printf("  kept pair cells: %zu of %d; slots identical: %s\n", kept, 3 * n * n, all == one ? "yes" : "NO");
    return all == one ? 0 : 1;
}
