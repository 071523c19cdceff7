#pragma once
// The study the model benchmarks build their models from: the AAL regions on the 3 mm grid, one
// 230-volume float32 series whose region means follow a planted network (each region driven by four
// others one volume later), and every subject's causal matrices with the planted inputs significant
// and six weaker ones of which about a third pass. One generator, seed and order, so the
// construction benchmark and the task benchmark build the same models.

#include "owned_image.h"
#include "QZ_fMRIProcessing.h"

#include <vector>

inline constexpr int kModelRegions = 116, kModelVolumes = 230;

struct PlantedModelStudy {
    OwnedImage labels;  // empty when mricron-data's AAL atlas is missing
    OwnedImage series;
    std::vector<PBCONNPR> synchronous, asynchronous;  // subjects x regions x regions, row = source
};

PlantedModelStudy MakePlantedModelStudy(int subjects);

// An empty float32 series of the model's length on an nx x ny x nz grid.
OwnedImage MakeModelSeries(int nx, int ny, int nz);
