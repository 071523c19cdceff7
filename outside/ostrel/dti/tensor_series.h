#pragma once
// A diffusion series gathered one volume per call, and the tensor and FA images fitted from it.

#include "velmoran_common/nifti_image.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ostrel {

struct NiftiImageDeleter {
    void operator()(nifti_image* image) const { FreeNiftiImage(image); }
};
using OwnedNiftiImage = std::unique_ptr<nifti_image, NiftiImageDeleter>;

class TensorSeries {
public:
    // Starts a series of `count` volumes on the grid of `first`.
    void Start(int count, const nifti_image& first);
    // Copies volume `index` as float values (the header's scaling applied). False with a reason for
    // an index outside the series, a volume without voxels or on another grid.
    bool Add(int index, const nifti_image& volume, double b, const std::array<double, 3>& direction,
             std::string& reason);
    // Fits the tensors and makes the two images. False with a reason when a volume is missing or the
    // fit is refused.
    bool Fit(std::string& reason);

    nifti_image* Tensor() const { return tensor_.get(); }
    nifti_image* Fa() const { return fa_.get(); }

    // Set after a refused call, until the next series starts.
    bool broken = false;

private:
    struct Grid {
        int32_t nx = 0, ny = 0, nz = 0;
    };

    Grid grid_;
    int64_t voxels_ = 0;
    OwnedNiftiImage header_;  // the first volume's header, the template of both outputs
    std::vector<std::vector<float>> signals_;
    std::vector<double> bValues_;
    std::vector<std::array<double, 3>> directions_;
    std::vector<bool> received_;
    OwnedNiftiImage tensor_;
    OwnedNiftiImage fa_;
};

}  // namespace ostrel
