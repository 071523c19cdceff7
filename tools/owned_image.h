#pragma once
// A nifti_image record that this tool made itself, released when it goes out of scope.

#include <memory>

#include "velmoran_common/nifti_image.h"

struct NiftiImageDeleter {
    void operator()(nifti_image* image) const { FreeNiftiImage(image); }
};
using OwnedImage = std::unique_ptr<nifti_image, NiftiImageDeleter>;

// Sets the record's description text (ASCII, at most 79 characters kept).
void SetDescription(nifti_image* image, const char* text);
