// The tensor member of KVQ_DTIProcessing and the series it gathers.
#include "dti/tensor_series.h"

#include "ostrel/KVQ_DTIProcessing.h"
#include "dti/tensor_fit.h"
#include "graph/structure_function.h"  // the object's end releases its summary

#include "velmoran_common/counted_noun.h"
#include "velmoran_common/file_names.h"
#include "velmoran_common/message_sink.h"
#include "velmoran_common/voxel_values.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

namespace ostrel {

namespace {

// A float32 image on the series' grid with `frames` volumes, named <folder>/<name>.
OwnedNiftiImage MakeOutput(const nifti_image& header, int frames, const std::string& name) {
    // The owner exists before anything can throw, so a failed allocation below still releases the
    // image. The fields that must differ from the source are set after the header copy, which
    // could otherwise overwrite them.
    OwnedNiftiImage image(new nifti_image());
    CopyNiftiHeader(image.get(), &header);
    // One frame makes a 3-D image, six make a 4-D one. The named sizes and the dim array describe
    // the same thing and must be changed together.
    image->ndim = frames > 1 ? 4 : 3;
    image->dim[0] = image->ndim;
    image->nt = image->dim[4] = frames;
    image->nu = image->nv = image->nw = image->dim[5] = image->dim[6] = image->dim[7] = 1;
    image->nvox = header.nx * header.ny * header.nz * frames;
    image->datatype = DT_FLOAT32_CODE;
    image->nbyper = 4;
    // The voxels written later are final values, so the source's scaling must not be applied to
    // them again.
    image->scl_slope = 1.0f;
    image->scl_inter = 0.0f;
    image->cal_min = image->cal_max = 0.0f;
    image->nifti_type = 1;
    image->data = std::calloc(static_cast<size_t>(image->nvox), 4);
    if (image->data == nullptr) throw std::bad_alloc();
    // Built from pointer and length, as the name carries its own length. A source "sub/dwi.nii"
    // puts the output at "sub/FA.nii".
    const std::u16string source(header.fname, header.fname + header.fname_len);
    const std::filesystem::path folder = std::filesystem::path(Utf16ToUtf8(source)).parent_path();
    const std::u16string path = Utf8ToUtf16((folder / name).string());
    SetNiftiNames(image.get(), path, path);
    return image;
}

}  // namespace

// Images from an earlier fit are left alone here, so pointers handed out for them stay valid until
// the next successful Fit.
void TensorSeries::Start(int count, const nifti_image& first) {
    grid_ = Grid{first.nx, first.ny, first.nz};
    // The first factor is widened so that the whole product is computed in 64 bits.
    voxels_ = static_cast<int64_t>(first.nx) * first.ny * first.nz;
    header_.reset(new nifti_image());
    CopyNiftiHeader(header_.get(), &first);
    // MakeOutput takes the output folder from this name.
    SetNiftiNames(header_.get(), std::u16string(first.fname, first.fname + first.fname_len), std::u16string());
    signals_.resize(count);
    bValues_.assign(count, 0.0);
    directions_.assign(count, {0.0, 0.0, 0.0});
    received_.assign(count, false);
    broken = false;
}

// The voxels are copied, so the series does not need the volume after the call. Volumes may come
// in any order, and giving an index twice replaces the earlier one.
bool TensorSeries::Add(int index, const nifti_image& volume, double b, const std::array<double, 3>& direction,
                       std::string& reason) {
    // Checked first, because the index addresses all the per-volume vectors below. Messages count
    // volumes from 1.
    if (index < 0 || index >= static_cast<int>(signals_.size())) {
        reason = "volume " + std::to_string(index + 1) + " lies outside the series of " +
                 Counted(static_cast<int64_t>(signals_.size()), "volume");
        return false;
    }
    if (volume.data == nullptr) {
        reason = "volume " + std::to_string(index + 1) + " has no voxels";
        return false;
    }
    if (volume.nx != grid_.nx || volume.ny != grid_.ny || volume.nz != grid_.nz) {
        reason = "volume " + std::to_string(index + 1) + " is " + std::to_string(volume.nx) + " x " +
                 std::to_string(volume.ny) + " x " + std::to_string(volume.nz) + ", unlike the first volume";
        return false;
    }
    signals_[index].resize(static_cast<size_t>(voxels_));
    if (!HoldsPlainNumbers(volume.datatype)) {
        reason = "volume " + std::to_string(index + 1) + " has voxels of type " + std::to_string(volume.datatype) +
                 ", which hold no plain numbers";
        return false;
    }
    if (!VoxelsAsFloat(volume, 0, voxels_, signals_[index].data())) {
        reason = "volume " + std::to_string(index + 1) + " holds fewer voxels than its grid";
        return false;
    }
    bValues_[index] = b;
    directions_[index] = direction;
    // Set only after every check has passed, since Fit relies on it to tell a filled volume from
    // an empty slot.
    received_[index] = true;
    return true;
}

// Needs every volume of the series. A successful fit empties signals_, so another one requires a
// new Start and all volumes again.
bool TensorSeries::Fit(std::string& reason) {
    std::vector<GradientVolume> volumes(signals_.size());
    for (size_t j = 0; j < signals_.size(); ++j) {
        if (!received_[j]) {
            reason = "volume " + std::to_string(j + 1) + " of " + std::to_string(signals_.size()) + " was not given";
            return false;
        }
        volumes[j] = GradientVolume{signals_[j].data(), bValues_[j], directions_[j]};
    }
    // Both images are built as locals, so a refused fit or a failed allocation leaves the previous
    // results in place.
    OwnedNiftiImage tensor = MakeOutput(*header_, 6, "Tensor.nii");
    OwnedNiftiImage fa = MakeOutput(*header_, 1, "FA.nii");
    if (!FitTensorsLogLinear(volumes, voxels_, static_cast<float*>(tensor->data), static_cast<float*>(fa->data),
                             reason))
        return false;
    // Releases the images of the previous series; pointers to them end here.
    tensor_ = std::move(tensor);
    fa_ = std::move(fa);
    // The gathered volumes are not needed once the images exist.
    signals_.clear();
    // clear has already freed the volumes' own buffers; this asks for the outer vector's storage
    // back as well.
    signals_.shrink_to_fit();
    return true;
}

}  // namespace ostrel

KVQ_DTIProcessing::KVQ_DTIProcessing() = default;
// Defined here, where the member types' headers are included, because a unique_ptr needs the
// complete type to destroy its object.
KVQ_DTIProcessing::~KVQ_DTIProcessing() = default;

// Called once per volume: index 0 opens a series and last == 1 fits it. Returns 1 when the volume
// is accepted and 0 on refusal. The images handed out remain owned by this object, so the caller
// must not free them.
int KVQ_DTIProcessing::ObtainTensorandFANIm(const float* directions, int nB0, int nB1000, int volumeIndex, int last,
                                            nifti_image* volume, nifti_image** tensor, nifti_image** fa,
                                            float bValue) {
    // Cleared before anything else, so the outputs are null after a refusal and after each volume
    // that does not complete the series.
    if (tensor) *tensor = nullptr;
    if (fa) *fa = nullptr;
    std::string reason;
    try {
        const int count = nB0 + nB1000;
        if (volumeIndex == 0) {
            if (!tensorSeries_) tensorSeries_ = std::make_unique<ostrel::TensorSeries>();
            if (volume == nullptr || directions == nullptr || nB0 < 0 || nB1000 < 0 || count < 1) {
                tensorSeries_->broken = true;
                Refuse("No tensor was fitted: the series has no volumes, directions or image.");
                return 0;
            }
            tensorSeries_->Start(count, *volume);
        }
        // A broken series was already reported when it broke, so its remaining volumes are turned
        // down without repeating the message.
        if (!tensorSeries_ || tensorSeries_->broken) {
            if (!tensorSeries_) Refuse("No tensor was fitted: the series did not start with volume 1.");
            return 0;
        }
        std::array<double, 3> direction{0.0, 0.0, 0.0};
        // The range check protects the read from directions. An index outside it keeps the zero
        // direction and is then refused by Add, which supplies the reason.
        if (volumeIndex >= 0 && volumeIndex < count && directions != nullptr)
            for (int axis = 0; axis < 3; ++axis) {
                // Three values per volume: volume index 4 reads entries 12, 13 and 14.
                const float value = directions[3 * volumeIndex + axis];
                // A NaN component counts as 0. If all three are NaN, the volume's design row keeps
                // only its constant term and informs just the unweighted signal.
                direction[axis] = std::isnan(value) ? 0.0 : value;
            }
        bool ok = volume != nullptr && directions != nullptr;
        if (!ok) reason = "volume " + std::to_string(volumeIndex + 1) + " or its direction was not given";
        if (ok) ok = tensorSeries_->Add(volumeIndex, *volume, bValue, direction, reason);
        // Fit refuses if an index is still missing, so the call with last == 1 has to come after
        // all the others.
        if (ok && last == 1) ok = tensorSeries_->Fit(reason);
        if (!ok) {
            tensorSeries_->broken = true;
            Refuse("No tensor was fitted: " + reason + ".");
            return 0;
        }
        if (last == 1) {
            tensorSeries_->broken = true;  // the series is complete; a new one starts at volume 0
            if (tensor) *tensor = tensorSeries_->Tensor();
            if (fa) *fa = tensorSeries_->Fa();
        }
        return 1;
    } catch (...) {
        // Exceptions, such as the bad_alloc thrown by MakeOutput, end here as a refusal, and the
        // series must be started again from index 0.
        if (tensorSeries_) tensorSeries_->broken = true;
        Refuse(FailureMessageText(std::current_exception(), "fit the diffusion tensors"));
        return 0;
    }
}
