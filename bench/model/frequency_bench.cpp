// Timed run: VirtualTaskActivation on a 116-node frequency-domain model (230 driven and 230 undriven
// damped iterations over 256 bins), beside frequency_reference.py doing the same with numpy's
// complex vector products. Both sides make the same model from the same formulas (lists, weights,
// spectra, input spectra, stimulus); the spectra and input spectra change in place, so every run
// starts from a fresh copy (not timed apart: a copy of 1 MB).
//
//   frequency_bench ours REPEATS
// Also checks that one thread gives the same energies, bit for bit.
#include "bench_report.h"
#include "QZ_fMRIProcessing.h"
#include "velmoran_common/parallel_for.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRegions = 116;

struct Model {
    std::vector<DCMIOBAENCODEPAR> lists = std::vector<DCMIOBAENCODEPAR>(kRegions);
    std::vector<DCMREGPAR> regs = std::vector<DCMREGPAR>(kRegions);
    std::vector<complex_double> values = std::vector<complex_double>(kRegions * 512);
    std::vector<complex_double> stimulus = std::vector<complex_double>(512);
};

// Region g takes g + 1 and g + 7 (list 0) and g + 13 (list 1), modulo 116; each input lists g as an output.
Model MakeModel() {
    Model m;
    const int offsets[3] = {1, 7, 13};
    for (int g = 0; g < kRegions; ++g)
        for (int e = 0; e < 3; ++e) {
            const int list = e < 2 ? 0 : 1;
            const int from = (g + offsets[e]) % kRegions;
            DCMIOBAENCODEPAR& to = m.lists[g];
            m.regs[g].fCoef[list][to.nCount[list]] = static_cast<float>(0.2 * std::sin(g + e + 1.0));
            to.nIndex[list][to.nCount[list]++] = from;
            DCMIOBAENCODEPAR& source = m.lists[from];
            source.nIndex[2 + list][source.nCount[2 + list]++] = g;
        }
    for (int g = 0; g < kRegions; ++g) {
        m.regs[g].fConstant = static_cast<float>(0.5 * std::cos(g));
        for (int k = 0; k < 256; ++k) {
            m.regs[g].dbInputRe[k] = 30.0 * std::sin(0.01 * (g + 1) * (k + 1));
            m.regs[g].dbInputIm[k] = 30.0 * std::cos(0.02 * (g + 2) * k);
        }
        for (int k = 0; k < 512; ++k) m.values[g * 512 + k] = {1000.0 * std::cos(0.003 * g * k), 500.0 * std::sin(0.004 * (g + k))};
    }
    for (int k = 0; k < 512; ++k) m.stimulus[k] = {5.0 * std::cos(0.05 * k), 5.0 * std::sin(0.03 * k)};
    return m;
}

std::vector<double> Run(const Model& original) {
    Model m = original;
    std::vector<COMPLEX> spectra(kRegions);
    for (int i = 0; i < kRegions; ++i) spectra[i].pstSpectrum = m.values.data() + i * 512;
    QZ_fMRIProcessing q;
    ENERGYPAR* e = q.VirtualTaskActivation(m.lists.data(), spectra.data(), kRegions, 0, m.regs.data(), m.stimulus.data(), 0);
    std::vector<double> energies;
    for (int i = 0; i < kRegions; ++i) {
        energies.push_back(e[i].dbRest);
        energies.push_back(e[i].dbTask);
    }
    return energies;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::string(argv[1]) != "ours") {
        std::fprintf(stderr, "usage: frequency_bench ours REPEATS\n");
        return 2;
    }
    const Model model = MakeModel();
    std::vector<double> energies;
    const BenchTimes times = TimeRepeats(std::atoi(argv[2]), [&] { energies = Run(model); });
    const int threads = WorkerThreadCount();
    ::setenv("VELMORAN_THREADS", "1", 1);
    const bool same = Run(model) == energies;
    ::unsetenv("VELMORAN_THREADS");
    double sum = 0.0;
    for (double v : energies) sum += v;
    ReportTimes(times, std::atoi(argv[2]));
    ReportThreads(threads);
    ReportCheck(sum);
    ReportSays(std::string("VirtualTaskActivation, 116 regions, task and rest energies (double); identical to one thread: ") +
               (same ? "yes" : "NO"));
    return 0;
}
