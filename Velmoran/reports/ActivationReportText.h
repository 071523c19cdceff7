#pragma once
// The one-line texts of the activation report dialog, built from the records of the Parvane
// activation reports. Plain functions, so that every label, format and order is testable without
// widgets.

#include "parvane/activation_report.h"

#include <string>
#include <vector>

// `text` with the description of Brodmann region `index` (0..84) appended; other indexes append
// nothing.
std::string GetBARegionText(std::string text, int index);

// The average the reports print: s / (c + 0.00001) in double, kept as a float.
float ReportAverage(float sum, int count);

// "Show Activity": the positive then the negative clusters (records 1..N of each list).
std::string ShowActivityText(const std::vector<CLUSTEINFOPAR>& positive, int positiveCount,
                             const std::vector<CLUSTEINFOPAR>& negative, int negativeCount);

// "Show Value" / "Show Value New" (`withRegionNames`): the positive and the negative point values.
std::string ShowValueText(const parvane::PointValues& positive, const parvane::PointValues& negative,
                          bool withRegionNames);

// "Show BA": area `area`'s positive then negative record.
std::string ShowBAText(int area, const CLUSTEINFOPAR& positive, const CLUSTEINFOPAR& negative);
// "Show BA New": the same headed by the description of region `region`.
std::string ShowBANewText(int region, const CLUSTEINFOPAR& positive, const CLUSTEINFOPAR& negative);

// "Show Activity New": the clusters with their region names, the totals, the largest maximum and the
// smallest minimum, then the atlas image's voxel counts (`negativeVoxels`, `positiveVoxels`) and the
// false positive probability.
std::string ShowActivityNewText(const std::vector<CLUSTEINFOPAR>& positive, int positiveCount,
                                const std::vector<CLUSTEINFOPAR>& negative, int negativeCount, int negativeVoxels,
                                int positiveVoxels);

// "Show Total Voxel Number": false voxels and voxel counts of the current image.
std::string TotalVoxelNumberText(int falsePositive, int falseNegative, int negativeVoxels, int positiveVoxels);
