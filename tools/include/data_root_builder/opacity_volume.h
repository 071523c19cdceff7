#pragma once
// The renderers' opacity volume: one byte per template voxel (x fastest), opacity = byte / 255.
//
// Derivation: a linear transfer function of T1 intensity (Levoy, "Display of surfaces from volume
// data", IEEE CG&A 1988): voxels outside the skull-stripped brain (intensity 0) are transparent;
// inside, the opacity rises linearly from 0 at the brain's 1st intensity percentile (the darkest
// tissue, CSF) to 255 at its 90th percentile (the white-matter peak) and stays 255 above. Grey
// matter, between the two, is about two-thirds opaque, so a ray stops within the first voxels of
// cortex and the rendering shows the cortical surface.

#include <cstdint>
#include <vector>

#include "velmoran_common/nifti_image.h"

std::vector<uint8_t> OpacityFromBrainTemplate(const nifti_image& brain);
