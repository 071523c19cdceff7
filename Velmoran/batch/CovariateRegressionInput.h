#pragma once
// What the covariate regression (Cov Out) reads of a subject, for the batch frame's look before it
// moves anything (BatchWork::reads): the detrended volumes, whose names begin "Ds" (the first two
// characters of "Dswr" compared). Detrend writes them, "D" before the name of each volume it reads,
// so only volumes whose names begin "s" (smoothed normalised "swr...") give them. A study detrended
// from volumes of other names ("vol_*" to "Dvol_*") is refused naming what its subjects hold in their
// place and what to do: name the volumes anew and move what Detrend wrote of the old names; one not
// detrended: name the volumes anew before Detrend; a study of volumes already named "s..." but not
// detrended (Detrend skipped them, naming why): run Detrend again once what it named is mended. A
// subject holding two runs ("run1_*" beside "run2_*") is told to keep one run a subject folder.

#include "batch/BatchJob.h"

BatchWork::ItemInput CovariateRegressionInput();
