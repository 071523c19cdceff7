#pragma once
// What the covariate regression (Cov Out) reads of a subject, for the batch frame's look before it
// moves anything (BatchWork::reads): the detrended volumes, whose names begin "Ds" (the first two
// characters of "Dswr" compared). Detrend writes them, "D" before the name of each volume it reads,
// so only volumes whose names begin "s" (smoothed normalised "swr...") give them. A study detrended
// from volumes of other names ("vol_*" to "Dvol_*") is refused naming what its subjects hold in their
// place and what to do: name the volumes anew; a study of volumes already named "s..." but not detrended
// (Detrend skipped them, naming why): run Detrend again once what it named is mended.

#include "batch/BatchJob.h"

BatchWork::ItemInput CovariateRegressionInput();
