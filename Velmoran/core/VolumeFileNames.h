#pragma once
// What names an image file, and which image files a batch reads as the volumes of a series (its
// time points). One rule for every batch that lists a subject's volumes, so that a volume one batch
// takes is never one another passes over.
//
// An image file ends in .nii, .hdr or .img, in any case, compressed (.gz) or not. The batches read
// as a time point an uncompressed .nii, .hdr or .img whose ending is in lower case: the form Detrend
// reads and writes volume by volume, so the series 3D to 4D stacks after it holds the same volumes.
// Any other image file among a subject's volumes (rest_005.NII, rest_005.nii.gz) would be a time
// point missing from the series: the subject is refused, naming it (NotTimePointsProblem).

#include <filesystem>
#include <string>
#include <vector>

// Whether the name ends in .nii, .hdr or .img, in any case, or in one of them followed by .gz.
bool IsImageFileName(const std::string& name);

// Whether the name is one of a volume the batches read as a time point: it ends in ".nii", ".hdr" or
// ".img" exactly (".img" being the voxels of a ".hdr").
bool IsTimePointFileName(const std::string& name);

// Empty for no files; else why the subject is refused: "rest_005.NII is an image 3D to 4D cannot read
// as a time point (it reads uncompressed .nii and .hdr/.img files, named in lower case), and the
// series is not built without it: decompress or rename it, or move it out of the folder".
std::string NotTimePointsProblem(const std::string& batch, const std::vector<std::filesystem::path>& images);

// The name without its image ending ("rest_005" of "rest_005.nii.gz", "vol" of "vol.IMG"); empty
// when the name is no image file's (IsImageFileName).
std::string ImageFileStem(const std::string& name);
