#pragma once
// The three nuisance regressions over a study folder. Every subject folder holds a series of 3D
// volumes, a brain mask, two tissue segments and the motion file of the realignment, found by five
// name prefixes. Per subject the library fits a per-voxel regression over all volumes (first pass)
// and then writes one corrected volume per input volume beside it, named with a leading "C" (second
// pass); the inputs stay as they are.
//
//   Covariates    "DrrW" "Brai" "c2rc" "c3rc" "rp_W"  motion, global, white-matter and CSF means
//   Principal     "Dswr" "Brai" "mwc2" "mwc3" "rp_W"  principal components of motion sums and means
//   Motion        "DrrW" "Brai" "c1rc" "c3rc" "rp_W"  grey-matter-weighted motion regression
//
// The series is the one of the series prefix's images (core/SubjectSeries.h): a single image of
// another name is left out and named in the closing message, and a subject whose images hold no one
// series (two names, two volumes of one number, a gap) is skipped naming why. A subject lacking a
// file, whose motion file holds fewer rows than it has volumes, or whose volumes cannot be read or
// regressed is skipped and named; the next subject starts afresh.

#include "batch/BatchJob.h"

class KVQ_fMRIProcessing;

enum class NuisanceRegression { Covariates, PrincipalComponents, MotionParameters };

BatchCaptions NuisanceRegressionCaptions(NuisanceRegression kind);
// The work of one run. The run takes `processing` for itself.
BatchWork NuisanceRegressionWork(KVQ_fMRIProcessing& processing, NuisanceRegression kind);
