#pragma once
// The covariate regression batch: for every subject, the chosen nuisance covariates (head motion,
// global mean, white-matter mean, CSF mean) are regressed out of every volume of its series
// ("Ds..." volumes, "c2..." white-matter and "c3..." CSF segments, "rp..." motion file, the brain
// mask <data root>/ZQV/Mask/BrainMask.img) and each residual volume is written straight into
// <data root>/DetrendCoved/<subject>, replacing an older file of the same name. The series is the
// one of the "Ds..." images (core/SubjectSeries.h), its volumes in number order (Dswr_2 before
// Dswr_10), row k of the motion table with the k-th; a single image of another name ("Dsmean.nii")
// is left out and named in the closing message. A subject whose "Ds..." images hold no one series
// (Dswr_* beside Dswrf_*, Dswr_5 beside Dswr_005, a gap) is skipped, naming why.

#include "batch/BatchJob.h"
#include "tavelon/tavelon_records.h"

class KVQ_fMRIProcessing;

BatchCaptions CovariateRegressionCaptions();
// The work of one run; `covariates` says which signals go. The run takes `processing` for itself.
BatchWork CovariateRegressionWork(KVQ_fMRIProcessing& processing, REGINFO covariates);
