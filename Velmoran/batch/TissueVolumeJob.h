#pragma once
// The tissue volume batches of the Tool menu: for every subject of a study, how many voxels of one
// tissue class lie in each region of an atlas (atlas label 1..n at the voxel, tissue map value above
// a third of its full scale there: 85 of a byte map's 255, 1/3 of a probability map's 1), one row
// per subject in the table of a result workbook in the study folder.
//
//   32835  "c2w..." white-matter map in "WBA...k" Brodmann regions (84)  WhiteMatterVolumeBA.xlsx
//   32906  "c1w..." grey-matter map in "WBA..." Brodmann regions (84)    GrayMatterVolumeBA.xlsx
//   32907  "c1w..." grey-matter map in "WAA..." AAL regions (116)        GrayMatterVolumeAAL.xlsx
// ("WBA...k": k is the fifth character from the end, the last before a four-character extension.)
//
// A subject is skipped and named, its row left empty, when it lacks either image, one cannot be
// read, the two lie on different grids, the map's values are neither probabilities nor bytes
// (above 255), or no region holds a voxel of tissue. Labels above the region count are not
// counted. The counted quantity is a number of voxels, not cubic millimetres.

#include "batch/BatchJob.h"

class KVQ_fMRIProcessing;

// commandId: ID_TOOL_WHITE_MATTER_VOLUME, ID_TOOL_GRAY_BAMASK or ID_TOOL_GRAY_AALMASK.
BatchCaptions TissueVolumeCaptions(int commandId);
// The work of one run; the run takes `processing` for itself.
BatchWork TissueVolumeWork(KVQ_fMRIProcessing& processing, int commandId);
