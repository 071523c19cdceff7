#pragma once
// The band-pass batch: every subject's 4D series ("W4D...") is band-pass filtered over time and
// written under <data root>/ConstructionZQV/<subject>, beside copies of the two atlas templates
// "WBA.nii" and "WAAL.nii" of <data root>/ZQV/NormTemplate. The filtered series keeps its input's
// name; one an earlier run wrote there under another number (W4D02.nii before the subject became
// first) goes once the new one is in place.

#include "batch/BatchJob.h"
#include "tavelon/tavelon_records.h"

#include <QString>

#include <optional>
#include <string>

class KVQ_fMRIProcessing;

struct BandPassSettings {
    float lowFrequency = 0.003f;   // Hz
    float highFrequency = 0.103f;  // Hz
    float repetitionTime = 2.0f;   // seconds
};

// A setting the filter refuses: the field to mend and the message that names it and its range.
enum class BandPassField { LowFrequency, HighFrequency, RepetitionTime };
struct BandPassRefusal {
    BandPassField field;
    QString message;
};
// Why these settings cannot filter, before any file is read (the library's BandPassBinsFromHertz
// decides; this words its reason): a negative low frequency, a high frequency not above the low
// one, a TR of 0 or less, a high frequency at or past the end of the 512-point spectrum, or a band
// that keeps no bin above the zero frequency (the series would come out constant). None when the
// band keeps at least one bin.
std::optional<BandPassRefusal> BandPassSettingsProblem(const BandPassSettings& settings);

// The kept bins of the centred 512-point spectrum for settings BandPassSettingsProblem accepts
// (tavelon/band_pass.h). The defaults give {151, 253, 259, 361}.
BANDPASSPAR BandPassBins(const BandPassSettings& settings);

// Why `series` (the file `name`) is refused for these settings: its time points are too few for the
// band to keep any of its frequencies (tavelon/band_pass.h BandKeepsAFrequencyOfSeries, the rule by
// which the settings refuse a band that keeps no bin), so filtered it would hold nothing of itself
// (a series of one time point comes out all zeros). Names its length and the band; empty when the
// band keeps one of its frequencies.
std::string SeriesTooShortForBand(const nifti_image& series, const std::string& name,
                                  const BandPassSettings& settings);

// The band-pass step of both band-pass batches: the library's filter made at the run's begin (with
// the library held for the run) and released at its end, and one series filtered in place (empty,
// or why not).
void HoldBandPassFilter(BatchWork& work, KVQ_fMRIProcessing& processing);
StageResult FilterSeries(KVQ_fMRIProcessing& processing, nifti_image& series, BANDPASSPAR bins);

BatchCaptions BandPassCaptions();
// The work of one run with these settings. The run takes `processing` for itself.
BatchWork BandPassWork(KVQ_fMRIProcessing& processing, BandPassSettings settings);
