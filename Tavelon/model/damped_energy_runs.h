#pragma once
// The damped iterations of the frequency-domain energies: each iteration drives one or two regions,
// replays the walk from them (spectral_walk.h), divides bins 0 .. 255 of every spectrum by the
// damping, and measures the regions' spectra. The iterations run in fixed chunks of bins on all
// cores, each on a dense copy of its bins of every spectrum (written back at the end); the chunks'
// partial sums are added in chunk order, so the results do not depend on the number of cores.

#include <string>
#include <vector>

#include "model/spectral_walk.h"

namespace tavelon {

// A driven region and its share of the stimulus.
struct Drive {
    int region = 0;
    double weight = 1.0;
};

struct SpectralModelView {
    const DCMIOBAENCODEPAR* lists;
    const DCMREGPAR* regs;
    int n;
};

// The checks every energy operation makes before it touches a spectrum: n within 1 .. 512, all
// arguments present, the driven region r and every list index within 0 .. n - 1. Empty when all is well.
std::string CheckSpectralModel(const char* operation, const DCMIOBAENCODEPAR* lists, const COMPLEX* spectra, int n,
                               const DCMREGPAR* regs, const complex_double* stimulus, int r);

// Divides all 512 bins of n spectra and bins 0 .. 255 of the n records' input spectra by 100.
void ScaleModelDown(COMPLEX* spectra, DCMREGPAR* regs, int n);

// A copy of n spectra (512 bins each) that the undriven run works on.
struct SpectraCopy {
    std::vector<complex_double> values;
    std::vector<COMPLEX> table;
    SpectraCopy(const COMPLEX* spectra, int n);
};

// Runs `iterations` iterations on `table`: the drives in order (their node update plus weight *
// stimulus; no stimulus term when stimulus is null), the walk from the driven regions with the
// count-unchanged stop rule and `target`, the damping. Returns per region the mean over the
// iterations of log10(1 + sum over bins 0 .. 255 of |Y|).
std::vector<double> MeanAmplitudeEnergy(const SpectralModelView& model, COMPLEX* table, const std::vector<Drive>& drives,
                                        const complex_double* stimulus, int target, int iterations, double damping);

// The same iterations; returns per region log10(1 + |T| / iterations), T the sum of the spectra
// (bins 0 .. 255) over the iterations. watchedSeries, when given, receives for each iteration s the
// watched region's log10(1 + |T_s| / (s + 1)) as float.
std::vector<double> RunningSumEnergy(const SpectralModelView& model, COMPLEX* table, const std::vector<Drive>& drives,
                                     const complex_double* stimulus, int target, int iterations, double damping,
                                     float* watchedSeries = nullptr, int watched = 0);

}  // namespace tavelon
