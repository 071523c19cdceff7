#pragma once
// Batches that apply one image operation of the processing library to the volumes of every subject
// folder of a study:
//   * normalisation to individual space: each "C..." volume is carried onto the grid of the
//     subject's own reference image ("rrW...") by the subject's own "..._sn.mat", written beside it as
//     "wC..."; a subject without either file is skipped, never given another subject's;
//   * masking: each "DrrW..." volume has every voxel whose "Brai..." mask byte is not 1 set to 0 and
//     replaces its file (a second run changes nothing);
//   * float32 to int16: every float32 NIfTI image of a subject folder is converted to scaled int16 and
//     replaces its file, each image once (a .hdr/.img pair by its header). The work items are the
//     images that may be float32: a file that is no image by its name (core/VolumeFileNames.h: the
//     motion text, Detrend's record) and an image whose header says another type (an int16 image of
//     an earlier run, a uint8 mask) are left as they are, uncounted, the closing message saying how
//     many images it left so. An image it cannot read (cut short, compressed) is a skipped item,
//     named with why: the run ends not done. A study whose float32 images all convert, or that holds
//     none any more, is done; one without an image is refused.
// The first two read the one series of their prefix's images (core/SubjectSeries.h): a single image
// of another name is left out and named in the closing message; a subject whose images hold no one
// series is skipped naming why. Files that replace their input are written whole under a temporary
// name and then renamed.

#include "batch/BatchJob.h"

class KVQ_fMRIProcessing;

BatchCaptions NormaliseToIndividualCaptions();
BatchWork NormaliseToIndividualWork(KVQ_fMRIProcessing& processing);

BatchCaptions MaskVolumesCaptions();
BatchWork MaskVolumesWork(KVQ_fMRIProcessing& processing);

BatchCaptions Float32ToInt16Captions();
BatchWork Float32ToInt16Work(KVQ_fMRIProcessing& processing);
