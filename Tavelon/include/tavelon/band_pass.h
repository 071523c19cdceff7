#pragma once
// The band-pass filter's pass band from frequencies: which bins of its centred 512-point spectrum a
// band of low .. high hertz keeps at a repetition time, or why no such bins can be had; and whether
// the kept bins hold a frequency of a series of a given length. A caller checks its settings with
// this before it reads any series, and each series before it is filtered, and words the reason for
// its user.

#include "tavelon/tavelon_records.h"
#include "velmoran_common/nifti_image.h"

// Why a band cannot be filtered.
enum class BandPassBinsProblem {
    None,
    NegativeLowFrequency,        // low < 0 Hz
    HighNotAboveLow,             // high <= low
    RepetitionTimeNotPositive,   // TR <= 0 s
    HighPastSpectrumEnd,         // high reaches the end of the spectrum: limitHz is the first frequency refused
    NoBinAboveZeroFrequency,     // the band keeps no bin above 0 Hz, of any series the filter takes
                                 // (BandKeepsAFrequencyOfSeries at 512 time points): limitHz is the
                                 // least high frequency that does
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

// The filter's longest series, and the size of its spectrum.
constexpr int kBandPassSpectrumPoints = 512;

// How many time points the filter takes `series` to have: dim[4], and 1 for an image without a
// fourth dimension (a 3D volume).
int BandPassTimePoints(const nifti_image& series);

// Whether `bins` keep a frequency above 0 Hz of a series of `timePoints` time points (1 .. 512).
// Such a series carries the frequencies m / (timePoints x TR), m = 1 .. timePoints / 2; zero-padded
// to the 512-point spectrum, frequency m lies 512 m / timePoints bins from the zero-frequency bin
// (256), rounded as BandPassBinsFromHertz rounds a frequency: trunc(512 m / timePoints + 0.5). It is
// kept when that bin on either side of 256 lies in its band. A series none of whose frequencies is
// kept comes out of the filter as nothing of itself: all zeros for one time point (it has no
// frequency above 0 Hz), else the leakage of frequencies outside the band. At 512 time points every
// bin is one of the series' frequencies, so a band keeps one exactly when it keeps a bin above 0 Hz.
bool BandKeepsAFrequencyOfSeries(const BANDPASSPAR& bins, int timePoints);
