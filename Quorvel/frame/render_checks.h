#pragma once
// What every renderer checks before it draws. Each returns the message to show when its inputs do
// not fit (empty when they do), so a refused rendering shows one clear message and draws nothing.

#include "velmoran_common/nifti_image.h"

#include <cstdint>
#include <span>
#include <string>

// The template and the label image: both present, uint8, with voxel data for their whole grid, and
// on one grid (the label volumes of the views are indexed on the template's grid).
std::string TemplateAndLabelsProblem(const nifti_image* templateImage, const nifti_image* labels);

// A label image alone: present, uint8, with voxel data for its whole grid.
std::string LabelImageProblem(const nifti_image* labels);

// A table of `table.size()` values from which a view reads the first `valuesRead`.
std::string TableProblem(std::span<const float> table, int64_t valuesRead);

// A region count for the views that draw regions (at most 119: the colour table holds 120 records,
// the legends 120 slots).
std::string RegionCountProblem(int n, int lowest = 1);

// A uint8 label image whose every label is at most n (a view reading one table row per label).
std::string LabelAboveCountProblem(const nifti_image* labels, int n);

// A region number, 1..n.
std::string RegionNumberProblem(int region, int n);

// The opacity volume loaded (opacityCount values) for a template of `voxels` voxels; with `exact`
// one of another template's size (more values) does not fit either.
std::string OpacityProblem(int64_t opacityCount, int64_t voxels, bool exact = false);

// nx * ny * nz of an image.
int64_t GridVoxels(const nifti_image* image);
