#pragma once
// The time-domain regression shared by its four variants and by the pruned regressions, which run
// it pass after pass on the same image.

#include "model/region_mean_series.h"
#include "velmoran_common/nifti_image.h"
#include "model/region_products.h"
#include "model/series_preparation.h"
#include "velmoran_common/records.h"

class QZ_fMRIProcessing;

namespace tavelon {

struct RegressionVariant {
    PreparationRule preparation;
    DependentSeries dependent;
    bool renewsRecords;  // renews pMLRegPar and copies the lists into it; else grows it, lists untouched
};

inline constexpr RegressionVariant kLevelRegression{PreparationRule::ShiftAndScale, DependentSeries::Levels, true};
inline constexpr RegressionVariant kIncrementRegression{PreparationRule::ShiftAndScale, DependentSeries::Increments, true};
inline constexpr RegressionVariant kShiftedIncrementRegression{PreparationRule::ShiftOnly, DependentSeries::Increments, false};
inline constexpr RegressionVariant kMixedRegression{PreparationRule::SubtractMinimum, DependentSeries::Mixed, false};

// What one pass leaves known about the image it prepared, for the next pass of the same pruned
// regression: the summary of the values as they are now, the region voxels, and the products of the
// region means. Valid only while nobody else touches the image between the passes.
struct RegressionCarry {
    bool valid = false;
    ValueSummary values;
    RegionVoxelOffsets regions;
    RegionProducts products;
};

// One regression into q.pMLRegPar. Returns the records, or null after a message when the arguments
// cannot be used (nothing is then prepared). With a carry: reads it when valid and fills it.
MLREGPAR* RunTimeDomainRegression(QZ_fMRIProcessing& q, const RegressionVariant& variant, int n,
                                  const BAMASKPAR* tables, nifti_image* image, const DCMIOBAENCODEPAR* lists,
                                  RegressionCarry* carry);

}  // namespace tavelon
