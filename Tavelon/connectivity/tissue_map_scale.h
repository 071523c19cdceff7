#pragma once
// The scale a tissue map is stored on. Segmentations come as bytes 0..255 (uint8, or uint8 whose
// scale slope 1/255 makes them 0..1) or as probabilities 0..1 (float32, float64); a voxel is
// tissue above a third of full scale, 85 of 255 or 1/3 of 1, on either. Which scale a map uses
// follows from the largest value it holds, its scaling applied, whatever its datatype:
//   up to 1.5   probabilities (resampling may carry them a little above 1; a 0/1 map is one too),
//   up to 255   bytes,
//   above 255   neither: the map is refused, naming its file, datatype and range, rather than
//               counted against a threshold that means nothing on its scale.
// Not-a-number voxels are never tissue and take no part in the range.

#include <string>

#include "connectivity/region_tables_label_volume.h"
#include "velmoran_common/voxel_values.h"

namespace tavelon {

struct TissueMapScale {
    double fullScale = 0.0;  // 1 or 255; 0 for a refused map
    // Values strictly above this are tissue. It lies a millionth of full scale above a third:
    // float32 probabilities written as byte / 255 round 85/255 up, and they must count where the
    // byte 85 does not.
    double threshold = 0.0;
    std::string refusal;  // why the map is not counted; empty when it is
};

// The scale of a readable map (`map` valid; it reads values, its scaling applied, and `scaling`, the
// map's, only words the refusal); `fileName` (UTF-8, may be empty: a map made in memory) names the map
// in a refusal.
TissueMapScale JudgeTissueMapScale(const LabelVolume& map, int datatype, const VoxelScaling& scaling,
                                   const std::string& fileName);

}  // namespace tavelon
