#pragma once
// The time-series export batches (reached through the command runner; no menu item): for every
// subject of a study, the per-volume series of its preprocessed volumes with the subject's head
// motion, one sheet per subject in a result workbook in the study folder.
//
//   id     series, mask, segment 1, segment 2, motion   per volume                motion columns
//   32865  "wrrW", "Brai", "mwc2", "mwc3", "rp_W"        OutputTimeSeries          translation and rotation sums
//   32867  "rrWr", "Brai", "c2rc", "c3rc", "rp_W"        OutputAverageTimeSeries   translation and rotation sums
//   32868  "DrrW", "Brai", "c2rc", "c3rc", "rp_W"        OutputAverageTimeSeries   the six values as read
//
// A subject's series is the one series of its images of the series prefix, as core/SubjectSeries.h
// takes it (one naming, one volume per number; a single image beside it is left out and named in the
// closing message). It has as many time points as it has volumes (n), and its motion file must hold n
// rows of six numbers; the sums are |v0| + |v1| + |v2| (translations) and |v3| + |v4| + |v5|
// (rotations) of each row. A subject without volumes, with no one series, without mask, segments or a
// full motion file, or with an unusable volume, is skipped and named.

#include "batch/BatchJob.h"

class KVQ_fMRIProcessing;

// commandId: ID_OUTPUT_TIME_SERIES, ID_OUTPUT_AVERAGE_TIME_SERIES or ID_OUTPUT_MOTION_PAR_SERIES.
BatchCaptions TimeSeriesExportCaptions(int commandId);
BatchWork TimeSeriesExportWork(KVQ_fMRIProcessing& processing, int commandId);
