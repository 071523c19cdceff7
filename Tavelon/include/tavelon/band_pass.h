#pragma once
// The band-pass filter's pass band from frequencies: which bins of its centred 512-point spectrum a
// band of low .. high hertz keeps at a repetition time, or why no such bins can be had. A caller
// checks its settings with this before it reads any series, and words the reason for its user.

#include "tavelon/tavelon_records.h"

// Why a band cannot be filtered.
enum class BandPassBinsProblem {
    None,
    NegativeLowFrequency,        // low < 0 Hz
    HighNotAboveLow,             // high <= low
    RepetitionTimeNotPositive,   // TR <= 0 s
    HighPastSpectrumEnd,         // high reaches the end of the spectrum: limitHz is the first frequency refused
    NoBinAboveZeroFrequency,     // the band keeps no bin above 0 Hz: limitHz is the least high frequency that does
};

struct BandPassBinsResult {
    BandPassBinsProblem problem = BandPassBinsProblem::None;
    BANDPASSPAR bins;      // the kept bins when problem is None
    double limitHz = 0.0;  // the bound the high frequency broke, for the two problems that name one
};

// With k(f) = trunc(TR x 512 x f + 0.5) in double precision, the bins are
// {256 - k(high), 256 - k(low), 256 + k(low), 256 + k(high)}: at TR 2 s, 0.003 .. 0.103 Hz gives
// {151, 253, 259, 361}. The checks go in the order of the problems above; the first one met is
// returned. A NaN fails the first check it meets.
BandPassBinsResult BandPassBinsFromHertz(double lowHz, double highHz, double repetitionTime);
