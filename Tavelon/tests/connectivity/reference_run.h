#pragma once
// Runs testdata/connectivity/connectivity_reference.py (numpy / scipy) on a float32 series, or an
// int16 one read as values by its scaling (nibabel), and its label-indexed table.

#include "velmoran_common/nifti_image.h"
#include "velmoran_common/records.h"

#include <string>
#include <vector>

// The printed values, in order; empty when the script could not run.
std::vector<double> RunConnectivityReference(const std::string& mode, const nifti_image* image, const BAMASKPAR* table,
                                             int n, int timePoints);
