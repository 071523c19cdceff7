#pragma once
// The two batches that rewrite every subject's 4D series ("W4D...") in place: a band-pass filter
// over time, and the removal of each volume's mean under three tissue masks ("c1r...A", "c2r...A",
// "c3r...A"). A series is written whole under its own name only when its subject is done, so a stop
// part-way leaves earlier subjects processed and later ones untouched, and no half file.

#include "batch/BatchJob.h"
#include "tavelon/tavelon_records.h"

class KVQ_fMRIProcessing;

// The band the in-place filter keeps: 0.009 to 0.08 Hz at a repetition time of 2 s, as bins of the
// centred 512-point spectrum on both sides of bin 256: {174, 247, 265, 338}. (Bins counted from 0
// rather than from the centre would keep negative frequencies only and pass the wrong band.)
BANDPASSPAR SeriesBandPassBins();

BatchCaptions SeriesBandPassCaptions();
BatchWork SeriesBandPassWork(KVQ_fMRIProcessing& processing);

BatchCaptions MaskMeanRemovalCaptions();
BatchWork MaskMeanRemovalWork(KVQ_fMRIProcessing& processing);
