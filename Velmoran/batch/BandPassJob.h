#pragma once
// The band-pass batch: every subject's 4D series ("W4D...") is band-pass filtered over time and
// written under <data root>/ConstructionZQV/<subject>, beside copies of the two atlas templates
// "WBA.nii" and "WAAL.nii" of <data root>/ZQV/NormTemplate.

#include "batch/BatchJob.h"
#include "tavelon/tavelon_records.h"

class KVQ_fMRIProcessing;

struct BandPassSettings {
    float lowFrequency = 0.003f;   // Hz
    float highFrequency = 0.103f;  // Hz
    float repetitionTime = 2.0f;   // seconds
};

// The kept bins of the centred 512-point spectrum: k(f) = trunc(TR x 512 x f + 0.5) in double
// precision; {256 - k(high), 256 - k(low), 256 + k(low), 256 + k(high)}. The defaults give
// {151, 253, 259, 361}.
BANDPASSPAR BandPassBins(const BandPassSettings& settings);

BatchCaptions BandPassCaptions();
// The work of one run with these settings. The run takes `processing` for itself.
BatchWork BandPassWork(KVQ_fMRIProcessing& processing, BandPassSettings settings);
