#pragma once
// Text reports of the image information dialog: the header in eight labelled lines, and the voxel
// listings of 8-bit and 32-bit float images. Lines end with CR LF.

#include "velmoran_common/voxel_values.h"

#include <string>

struct nifti_image;

// The header text: " cal_max: ..." up to the time and space units (no line break after the last).
std::string ImageHeaderText(const nifti_image& image);

// For every stored value k from 0 to the largest present: CR LF, then k when some voxel holds it (else
// 0), then CR LF. Reads nx * ny * nz voxels. Of a scaled image (scaling other than slope 1, intercept
// 0) a present k shows its value, k x slope + intercept, as "%0.5f".
std::string UInt8ValuesText(const unsigned char* data, int nx, int ny, int nz, VoxelScaling scaling = {});

// Every voxel as "  " + "%0.5f" + "   ", one image row of nx values per line (CR LF between rows,
// none after the last), built in one pass into a buffer sized up front.
std::string Float32ValuesText(const float* data, int nx, int ny, int nz);

// Sorts values[low..high] (both inclusive) ascending in place; low >= high leaves them as they are.
// Equal ints are indistinguishable, so the result is that of the recursive last-element quicksort,
// without its recursion as deep as the range on sorted input.
void QuickSortInt(int* values, int low, int high);

// Lomuto partition of values[low..high] around values[high]: the values strictly below it move to
// the front in the order they are found (a swap only where the two positions differ), the pivot
// follows them, and its index is returned.
int QuickSortIntPartition(int* values, int low, int high);
