#pragma once
// The tissue volume batches of the Tool menu: for every subject of a study, how many voxels of one
// tissue class lie in each region of an atlas (atlas label 1..n at the voxel, tissue map value above
// 85 of 255 there), one row per subject in the table of a result workbook in the study folder.
//
//   32835  "c2w..." white-matter map in "WBA...k" Brodmann regions (84)  WhiteMatterVolumeBA.xlsx
//   32906  "c1w..." grey-matter map in "WBA..." Brodmann regions (84)    GrayMatterVolumeBA.xlsx
//   32907  "c1w..." grey-matter map in "WAA..." AAL regions (116)        GrayMatterVolumeAAL.xlsx
//
// A subject without either image, with an unreadable one, or with the two on different grids is
// skipped and named; its row stays empty. Labels above the region count are not counted. The
// counted quantity is a number of voxels, not cubic millimetres.

#include "batch/BatchJob.h"

class KVQ_fMRIProcessing;

// commandId: ID_TOOL_WHITE_MATTER_VOLUME, ID_TOOL_GRAY_BAMASK or ID_TOOL_GRAY_AALMASK.
BatchCaptions TissueVolumeCaptions(int commandId);
// The work of one run; the run takes `processing` for itself.
BatchWork TissueVolumeWork(KVQ_fMRIProcessing& processing, int commandId);
