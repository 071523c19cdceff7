// The images of KVQ_DTIProcessing: FACT tracking images coloured by direction, and FA and
// direction files made NIfTI images on a header template.
#include "ostrel/KVQ_DTIProcessing.h"

#include "dti/fact_tracking.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/file_names.h"
#include "velmoran_common/nifti_image.h"
#include "velmoran_common/parallel_for.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

namespace {

// One colour byte of a direction component: |c| * 255, |c| taken at most 1, times a weight in 0..1.
uint8_t ColourByte(float component, double weight) {
    // NaN and infinity have no usable direction and give 0; rounding them to an integer below
    // would have no defined result.
    if (!std::isfinite(component)) return 0;
    const double magnitude = std::min(std::fabs(static_cast<double>(component)), 1.0);
    // With both factors at most 1 the result is at most 255 and fits the byte. The sign is lost:
    // -0.5 at weight 1 gives 127.5, rounded to 128, the same as +0.5.
    return static_cast<uint8_t>(std::lround(magnitude * weight * 255.0));
}

// The finite test is needed because std::clamp passes NaN through. Infinity also gives 0 here, not
// 1.
double FaWeight(float fa) { return std::isfinite(fa) ? std::clamp(static_cast<double>(fa), 0.0, 1.0) : 0.0; }

std::string LowerCase(std::string text) {
    // The lambda takes unsigned char because tolower is undefined for negative values, which the
    // bytes of a non-ASCII UTF-8 path can be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Only the text is lowered, so the tail must be given in lower case: "scan.NII" ends with ".nii",
// but no text ends with ".NII".
bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && LowerCase(text.substr(text.size() - tail.size())) == tail;
}

// Names an image after an output path: ".nii" / ".nii.gz" one file, ".hdr" / ".img" a pair,
// anything else one file with ".nii" added (a file without a known extension no reader would take).
void NameImage(nifti_image& image, const std::string& path) {
    for (const char* pairTail : {".hdr", ".img"}) {
        if (EndsWith(path, pairTail)) {
            // Both tails are four characters long, so cutting four leaves the stem. Either one
            // names the whole pair: "a/b.IMG" gives "a/b.hdr" and "a/b.img".
            const std::string stem = path.substr(0, path.size() - 4);
            SetNiftiNames(&image, Utf8ToUtf16(stem + ".hdr"), Utf8ToUtf16(stem + ".img"));
            // In the NIfTI library, type 2 is a header and data pair and type 1 a single file, so
            // the type has to agree with the names just set.
            image.nifti_type = 2;
            return;
        }
    }
    // A single file holds both header and voxels, so both names are the same; "out" becomes
    // "out.nii" and "out.nii.gz" stays as it is.
    const std::string name = EndsWith(path, ".nii") || EndsWith(path, ".nii.gz") ? path : path + ".nii";
    SetNiftiNames(&image, Utf8ToUtf16(name), Utf8ToUtf16(name));
    image.nifti_type = 1;
}

// A new one-volume image with the header's grid, orientation and spacing, the given datatype,
// zeroed voxels and no scaling; null when the voxels cannot be made.
nifti_image* ImageOnHeader(const nifti_image& header, int32_t datatype, int32_t bytesPerVoxel) {
    // Held as a plain pointer, so the failure exits below free it by hand. On success the caller
    // owns the image until it passes it to Keep.
    nifti_image* image = new nifti_image();
    try {
        CopyNiftiHeader(image, &header);
    } catch (...) {
        FreeNiftiImage(image);
        throw;
    }
    // A flat header may carry 0 for the unused extents. Taken as 1, a 64 x 64 x 0 grid gives 4096
    // voxels instead of none.
    image->ny = std::max(image->ny, 1);
    image->nz = std::max(image->nz, 1);
    image->ndim = 3;
    image->dim[0] = 3;
    image->dim[1] = image->nx;
    image->dim[2] = image->ny;
    image->dim[3] = image->nz;
    // The template may be a time series; its further dimensions are set to 1 so that the header
    // describes just the one volume allocated below.
    image->nt = image->nu = image->nv = image->nw = 1;
    for (int d = 4; d < 8; ++d) image->dim[d] = 1;
    // This product is taken in the image's own integer fields; it relies on the callers having
    // passed the header through UsableGrid first.
    image->nvox = image->nx * image->ny * image->nz;
    image->datatype = datatype;
    image->nbyper = bytesPerVoxel;
    // A slope of 0 means "no scaling" in NIfTI; the template's own slope would distort the new
    // voxels for a reader that applies it.
    image->scl_slope = 0.0f;
    image->scl_inter = 0.0f;
    image->cal_min = image->cal_max = 0.0f;
    image->intent_code = 0;
    // The zeroes matter to TrackingImage, which writes only the voxels on tracks and leaves the
    // others as they are here.
    image->data = std::calloc(static_cast<size_t>(image->nvox), static_cast<size_t>(bytesPerVoxel));
    if (image->data == nullptr) {
        FreeNiftiImage(image);
        return nullptr;
    }
    return image;
}

// Whether a header gives a grid the images can be made on (its voxel count fits the record).
bool UsableGrid(const nifti_image* header) {
    if (header == nullptr || header->nx < 1) return false;
    const int64_t voxels = static_cast<int64_t>(header->nx) * std::max(header->ny, 1) * std::max(header->nz, 1);
    // The division by 4 keeps the byte count of the largest voxel used here, a 4-byte float,
    // within 32 bits: 512 x 512 x 512 passes, while 2048 x 1024 x 256 is one voxel over the limit.
    // NIfTI-1 stores each extent in 16 signed bits, hence 32767.
    return voxels <= INT32_MAX / 4 && header->nx <= 32767 && header->ny <= 32767 && header->nz <= 32767;
}

std::string Folder(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare file name has no parent; without the "." a caller's added "/" would point to the root
    // folder.
    return folder.empty() ? std::string(".") : folder.string();
}

}  // namespace

void KVQ_DTIProcessing::ImageDeleter::operator()(nifti_image* image) const { FreeNiftiImage(image); }

// Takes ownership: the returned pointer stays valid until ReleaseImage is called with it or this
// object goes, and the caller must not free it.
nifti_image* KVQ_DTIProcessing::Keep(nifti_image* image) {
    std::unique_ptr<nifti_image, ImageDeleter> held(image);  // freed should the list not grow
    std::scoped_lock hold(heldImagesLock_);
    heldImages_.push_back(std::move(held));
    return image;
}

// Only the pointer values are compared, so an image that was already released is not read; it is
// simply not found and gives 0, as null does.
int KVQ_DTIProcessing::ReleaseImage(nifti_image* image) {
    if (image == nullptr) return 0;
    std::scoped_lock hold(heldImagesLock_);
    const auto held = std::find_if(heldImages_.begin(), heldImages_.end(),
                                   [&](const auto& kept) { return kept.get() == image; });
    if (held == heldImages_.end()) return 0;
    heldImages_.erase(held);
    return 1;
}

// The image of the last tracking: every voxel of a track longer than the noise length gets its
// colour; the rest stays black.
nifti_image* KVQ_DTIProcessing::TrackingImage(const nifti_image& header, TrackColour colour, const std::string& name) {
    // Uses the tracks, directions and FA left by the last TrackOnGrid, so the header must have
    // that same grid. Both callers track on the header's grid just before calling.
    nifti_image* image = ImageOnHeader(header, DT_RGB24_CODE, 3);
    if (image == nullptr) {
        Refuse("No tracking image was made: there is not enough memory for it.");
        return nullptr;
    }
    NameImage(*image, name);
    const int64_t voxels = static_cast<int64_t>(factNx_) * factNy_ * factNz_;
    // Marks first (a voxel lies on many tracks), then colours each marked voxel once.
    std::vector<uint8_t> onTrack(static_cast<size_t>(voxels), 0);
    for (const TRACKPAR& track : factTracks_) {
        if (track.nPointCount <= ostrel::kFactLongestNoiseTrack) continue;
        for (int32_t p = 0; p < track.nPointCount; ++p) {
            const BACOORdPAR& point = track.pstPoints[p];
            // x runs fastest, then y, then z: on a 10 x 20 grid per slice, point (3, 4, 5) is
            // voxel 3 + 10 * (4 + 20 * 5) = 1043.
            onTrack[static_cast<size_t>(point.x + static_cast<int64_t>(factNx_) * (point.y + static_cast<int64_t>(factNy_) * point.z))] = 1;
        }
    }
    uint8_t* rgb = static_cast<uint8_t*>(image->data);
    // Each voxel writes only its own three bytes and the marks are only read, so the ranges need
    // no lock.
    ParallelFor(voxels, [&](int64_t begin, int64_t end) {
        for (int64_t v = begin; v < end; ++v) {
            if (!onTrack[static_cast<size_t>(v)]) continue;
            const double weight = colour == TrackColour::DirectionTimesFa ? FaWeight(factFa_[static_cast<size_t>(v)]) : 1.0;
            // The directions are stored component by component, the colours voxel by voxel: with
            // 1000 voxels, the second component of voxel 7 is read at 1007 and written to byte 22.
            for (int c = 0; c < 3; ++c)
                rgb[3 * v + c] = ColourByte(factDirections_[static_cast<size_t>(c * voxels + v)], weight);
        }
    });
    return Keep(image);
}

// Tracks with an empty seed list, unlike NewFibreFactTrack. The image is named into the folder of
// the FA file but not written to disk here.
nifti_image* KVQ_DTIProcessing::TrackOnTemplate(const std::string& faPath, const nifti_image* headerTemplate,
                                                const std::string& vectPath, TrackColour colour,
                                                const std::string& imageName) {
    try {
        if (!UsableGrid(headerTemplate)) {
            // The earlier tracking is dropped as well, because ObtainBAFibrConnInfo counts
            // whatever factTracks_ holds and would otherwise count tracks of another run.
            ForgetTracking();
            Refuse("No fibres were tracked: there is no usable header template to give the grid.");
            return nullptr;
        }
        if (!TrackOnGrid(faPath, vectPath, headerTemplate->nx, std::max(headerTemplate->ny, 1),
                         std::max(headerTemplate->nz, 1), {}))
            return nullptr;
        return TrackingImage(*headerTemplate, colour, Folder(faPath) + "/" + imageName);
    } catch (...) {
        ForgetTracking();
        Refuse(FailureMessageText(std::current_exception(), "make the tracking image"));
        return nullptr;
    }
}

nifti_image* KVQ_DTIProcessing::FibreFactTrack(const std::string& faPath, const nifti_image* headerTemplate,
                                               const std::string& vectPath) {
    return TrackOnTemplate(faPath, headerTemplate, vectPath, TrackColour::Direction, "FACTTrack.nii");
}

// Differs from FibreFactTrack only in brightness and name: a full component of 1 gives 255 there,
// but 102 here where FA is 0.4.
nifti_image* KVQ_DTIProcessing::ShowVecfAFibreFactTrack(const std::string& faPath, const nifti_image* headerTemplate,
                                                        const std::string& vectPath) {
    return TrackOnTemplate(faPath, headerTemplate, vectPath, TrackColour::DirectionTimesFa, "FAFACTTrack.nii");
}

nifti_image* KVQ_DTIProcessing::NewFibreFactTrack(const std::string& faPath, const std::string& vectPath,
                                                  const std::string& imagePath) {
    try {
        // Done before anything can fail, so that each early return below leaves no older tracks
        // behind.
        ForgetTracking();
        KVQ_NIFTI_IO io;
        // The 1 asks for the voxels as well as the header, since the seeds are taken from them.
        nifti_image* chosen = io.nifti_image_read(imagePath, 1);
        if (chosen == nullptr) {
            Refuse("No fibres were tracked: \"" + imagePath + "\" could not be read: " + io.LastReadFailure() + ".");
            return nullptr;
        }
        if (!UsableGrid(chosen)) {
            Refuse("No fibres were tracked: the grid of \"" + imagePath + "\" cannot be tracked.");
            return nullptr;
        }
        std::vector<uint8_t> seeds;
        if (!SeedsOfImage(*chosen, imagePath, seeds)) return nullptr;
        // The chosen image supplies the grid as well as the seeds, so no separate header template
        // is needed.
        if (!TrackOnGrid(faPath, vectPath, chosen->nx, std::max(chosen->ny, 1), std::max(chosen->nz, 1), seeds))
            return nullptr;
        return TrackingImage(*chosen, TrackColour::Direction, Folder(faPath) + "/NewFACTTrack.nii");
    } catch (...) {
        ForgetTracking();
        Refuse(FailureMessageText(std::current_exception(), "make the tracking image"));
        return nullptr;
    }
}

// Serves both conversions: one float per voxel for FA, three for a direction file. It reads the
// file into its own buffer and leaves the last tracking untouched.
nifti_image* KVQ_DTIProcessing::ConvertedImage(const std::string& path, const nifti_image* headerTemplate,
                                               const std::string& outPath, bool colour) {
    const std::string failure = colour ? "The direction file was not converted" : "The FA file was not converted";
    try {
        if (!UsableGrid(headerTemplate)) {
            Refuse(failure + ": there is no usable header template to give the grid.");
            return nullptr;
        }
        if (outPath.empty()) {
            Refuse(failure + ": there is no output path.");
            return nullptr;
        }
        const int64_t voxels =
            static_cast<int64_t>(headerTemplate->nx) * std::max(headerTemplate->ny, 1) * std::max(headerTemplate->nz, 1);
        std::vector<float> values;
        // The voxel count comes from the template, so the file must fit that grid. The failure
        // text is passed along so that the reader's refusal can name the right conversion.
        if (!ReadTrackingField(path, voxels, colour ? 3 : 1, values, failure)) return nullptr;
        nifti_image* image = colour ? ImageOnHeader(*headerTemplate, DT_RGB24_CODE, 3)
                                    : ImageOnHeader(*headerTemplate, DT_FLOAT32_CODE, 4);
        if (image == nullptr) {
            Refuse(failure + ": there is not enough memory for the image.");
            return nullptr;
        }
        NameImage(*image, outPath);
        if (colour) {
            uint8_t* rgb = static_cast<uint8_t*>(image->data);
            ParallelFor(voxels, [&](int64_t begin, int64_t end) {
                for (int64_t v = begin; v < end; ++v)
                    for (int c = 0; c < 3; ++c) rgb[3 * v + c] = ColourByte(values[static_cast<size_t>(c * voxels + v)], 1.0);
            });
        } else {
            // FA is copied as it is, without the 0..1 limit that FaWeight applies to colours. The
            // image has room for exactly one value per voxel, so the buffer must not hold more.
            std::copy(values.begin(), values.end(), static_cast<float*>(image->data));
        }
        return Keep(image);
    } catch (...) {
        Refuse(FailureMessageText(std::current_exception(), colour ? "convert the direction file" : "convert the FA file"));
        return nullptr;
    }
}

nifti_image* KVQ_DTIProcessing::DTIDatToNIm(const std::string& faPath, const nifti_image* headerTemplate,
                                            const std::string& outPath) {
    return ConvertedImage(faPath, headerTemplate, outPath, false);
}

// Colours at full weight, since no FA file is at hand to dim them.
nifti_image* KVQ_DTIProcessing::DTIRGBDatToNIm(const std::string& vectPath, const nifti_image* headerTemplate,
                                               const std::string& outPath) {
    return ConvertedImage(vectPath, headerTemplate, outPath, true);
}
