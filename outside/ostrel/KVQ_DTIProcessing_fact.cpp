// KVQ_DTIProcessing::FACTTrack: reads the FA and direction files of one subject and tracks every
// seed voxel (fact_tracking.h).
#include "ostrel/KVQ_DTIProcessing.h"

#include "dti/fact_tracking.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/voxel_values.h"
#include "velmoran_common/nifti_image.h"
#include "velmoran_common/parallel_for.h"
#include "velmoran_common/regular_file.h"

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>

namespace {

// The test looks at the name alone and ignores case, so "FA.NII.GZ" counts as an image;
// ReadTrackingField reads any other name as raw float32.
bool IsNiftiPath(const std::string& path) {
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto endsWith = [&](const char* tail) {
        const size_t n = std::strlen(tail);
        // The length test must come first: for a path shorter than the ending, the subtraction
        // would wrap round and compare would throw.
        return lower.size() >= n && lower.compare(lower.size() - n, n, tail) == 0;
    };
    return endsWith(".nii") || endsWith(".hdr") || endsWith(".nii.gz") || endsWith(".img");
}

// The image's voxels (all volumes) as float; false for a data type that holds no plain numbers.
bool ImageAsFloat(const nifti_image& image, std::vector<float>& out) {
    // A negative nvox gives an empty vector instead of a huge size, and the callers' own size
    // checks then decide.
    out.resize(static_cast<size_t>(std::max<int64_t>(image.nvox, 0)));
    return VoxelsAsFloat(image, 0, static_cast<int64_t>(out.size()), out.data());
}

// The principal eigenvector of every voxel's tensor (six volumes Dxx, Dxy, Dyy, Dxz, Dyz, Dzz) as
// three direction volumes.
std::vector<float> PrincipalDirections(const std::vector<float>& tensor, int64_t voxels) {
    // The zeros are the result for each voxel that the loop skips, so a voxel without a usable
    // tensor has a zero direction.
    std::vector<float> directions(static_cast<size_t>(3 * voxels), 0.0f);
    ParallelFor(voxels, [&](int64_t begin, int64_t end) {
        for (int64_t v = begin; v < end; ++v) {
            const auto d = [&](int k) { return static_cast<double>(tensor[static_cast<size_t>(k * voxels + v)]); };
            Eigen::Matrix3d m;
            // The volumes run Dxx, Dxy, Dyy, Dxz, Dyz, Dzz, so d(2) lies on the diagonal and d(3)
            // in the corner. Another volume order would still give a symmetric matrix, but wrong
            // directions.
            m << d(0), d(1), d(3), d(1), d(2), d(4), d(3), d(4), d(5);
            // An all-zero tensor has no principal direction, yet the solver would still return
            // some axis for it; NaN or infinite entries would give meaningless vectors.
            if (!m.allFinite() || m.isZero(0.0)) continue;
            Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(m);
            // Eigen sorts the eigenvalues in increasing order, so column 2 belongs to the largest.
            // The vector has unit length and its sign carries no meaning.
            const Eigen::Vector3d e = solver.eigenvectors().col(2);
            for (int c = 0; c < 3; ++c) directions[static_cast<size_t>(c * voxels + v)] = static_cast<float>(e[c]);
        }
    });
    return directions;
}

}  // namespace

// Reads one field of `volumes` volumes on a grid of `voxels` voxels: a raw little-endian float32
// ".dat" of exactly that size, or a NIfTI image with that many voxels. A six-volume tensor image
// read for the directions gives its principal eigenvectors.
bool KVQ_DTIProcessing::ReadTrackingField(const std::string& path, int64_t voxels, int volumes,
                                          std::vector<float>& out, const std::string& failure) {
    const int64_t wanted = voxels * volumes;
    if (IsNiftiPath(path)) {
        KVQ_NIFTI_IO io;
        nifti_image* image = io.nifti_image_read(path, 1);
        if (!image) {
            Refuse(failure + ": \"" + path + "\" could not be read: " + io.LastReadFailure() + ".");
            return false;
        }
        std::vector<float> values;
        if (!ImageAsFloat(*image, values)) {
            Refuse(failure + ": \"" + path + "\" does not hold numbers.");
            return false;
        }
        // This comes before the count check, which would refuse six volumes where three are
        // wanted. On a grid of 10 voxels, 60 values are taken as tensors and 30 as directions; an
        // FA request (one volume) never takes this branch.
        if (volumes == 3 && static_cast<int64_t>(values.size()) == 6 * voxels) {
            out = PrincipalDirections(values, voxels);
            return true;
        }
        if (static_cast<int64_t>(values.size()) != wanted) {
            Refuse(failure + ": \"" + path + "\" has " + std::to_string(values.size()) +
                   " voxels, not the " + std::to_string(wanted) + " of " + std::to_string(volumes) +
                   " volume(s) on a grid of " + std::to_string(voxels) + " voxels.");
            return false;
        }
        out = std::move(values);
        return true;
    }
    RegularFileStream file;
    std::string reason;
    if (!file.Open(path, reason)) {
        Refuse(failure + ": \"" + path + "\" could not be opened: " + reason + ".");
        return false;
    }
    const int64_t bytes = static_cast<int64_t>(file.Size());
    // A raw file has no header, so its length is the only check against the grid: three volumes of
    // 2 x 2 x 2 voxels must be exactly 8 * 3 * 4 = 96 bytes.
    if (bytes != wanted * 4) {
        Refuse(failure + ": \"" + path + "\" is " + std::to_string(bytes) + " bytes, not the " +
               std::to_string(wanted * 4) + " bytes of " + std::to_string(volumes) +
               " float32 volume(s) on a grid of " + std::to_string(voxels) + " voxels.");
        return false;
    }
    out.resize(static_cast<size_t>(wanted));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(out.data()), bytes);
    // A read that ends early sets the stream's fail state, so a file that shrank after the size
    // check is refused here.
    if (!file) {
        Refuse(failure + ": \"" + path + "\" could not be read.");
        return false;
    }
    return true;
}

// These members go together: factTracks_ points into factPoints_, and factIndex_ is built from
// factTracks_. Pointers that FACTTrack returned earlier are invalid after this, and with
// factTracks_ empty TracksAreTheLast refuses every request until the next tracking.
void KVQ_DTIProcessing::ForgetTracking() {
    factPoints_.clear();
    factTracks_.clear();
    factDirections_.clear();
    factFa_.clear();
    factSeeds_.clear();
    factIndex_.reset();
    factNx_ = factNy_ = factNz_ = 0;
}

bool KVQ_DTIProcessing::TrackOnGrid(const std::string& faPath, const std::string& vectPath, int gx, int gy, int gz,
                                    const std::vector<uint8_t>& seeds) {
    // A failed tracking leaves no tracks behind, so nothing is later counted from an older one.
    ForgetTracking();
    // The limit of 32767 per axis also keeps the voxel count below 2^45, so the products with
    // volumes and bytes further on fit int64_t.
    if (gx < 1 || gy < 1 || gz < 1 || gx > 32767 || gy > 32767 || gz > 32767) {
        Refuse("No fibres were tracked: a grid of " + std::to_string(gx) + " x " + std::to_string(gy) + " x " +
               std::to_string(gz) + " voxels cannot be tracked.");
        return false;
    }
    const int64_t voxels = static_cast<int64_t>(gx) * gy * gz;
    std::vector<float> fa, vectors;
    const std::string failure = "No fibres were tracked";
    if (!ReadTrackingField(faPath, voxels, 1, fa, failure) || !ReadTrackingField(vectPath, voxels, 3, vectors, failure))
        return false;
    // The struct borrows these buffers, so the vectors may be moved into the members only after
    // FactTrackAll has returned. An empty seed list is passed as null.
    ostrel::FactFields fields{fa.data(), vectors.data(), seeds.empty() ? nullptr : seeds.data(), gx, gy, gz};
    factPoints_ = ostrel::FactTrackAll(fields);
    // There is one record per voxel, and a voxel without points keeps a null pointer and a count
    // of 0. The records borrow the storage of factPoints_, which must stay unchanged as long as
    // they are in use.
    factTracks_.assign(static_cast<size_t>(voxels), TRACKPAR{});
    for (size_t v = 0; v < factPoints_.size(); ++v) {
        factTracks_[v].pstPoints = factPoints_[v].empty() ? nullptr : factPoints_[v].data();
        factTracks_[v].nPointCount = static_cast<int32_t>(factPoints_[v].size());
    }
    factDirections_ = std::move(vectors);
    factFa_ = std::move(fa);
    // The seeds are kept because ObtainLocalBAFACTFibreConnInfo needs the same mask when it builds
    // its track index later.
    factSeeds_ = seeds;
    factNx_ = gx;
    factNy_ = gy;
    factNz_ = gz;
    return true;
}

// The returned records and the directions stay owned by this object and last until the next
// tracking. On failure the result is null, `directions` is null and nx, ny and nz keep the
// caller's values.
const TRACKPAR* KVQ_DTIProcessing::FACTTrack(const std::string& faPath, const std::string& vectPath,
                                             const std::string& labelPath, float** directions, int& nx, int& ny,
                                             int& nz) {
    if (directions) *directions = nullptr;
    ForgetTracking();
    try {
        // The grid: the label (seed) image's, else the FA image's when it is a NIfTI image.
        const std::string& gridPath = !labelPath.empty() ? labelPath : faPath;
        // A raw ".dat" FA file carries no sizes, so without a label image there is nothing to take
        // the grid from.
        if (!IsNiftiPath(gridPath)) {
            Refuse("No fibres were tracked: no image gives the grid of \"" + faPath + "\".");
            return nullptr;
        }
        KVQ_NIFTI_IO io;
        nifti_image* grid = io.nifti_image_read(gridPath, 1);
        if (!grid) {
            Refuse("No fibres were tracked: \"" + gridPath + "\" could not be read: " + io.LastReadFailure() + ".");
            return nullptr;
        }
        // A 2-D image may give 0 for ny or nz, which counts as one layer. nx is not raised, so a
        // width of 0 is refused by TrackOnGrid.
        const int gx = grid->nx, gy = std::max(grid->ny, 1), gz = std::max(grid->nz, 1);
        std::vector<uint8_t> seeds;
        if (!labelPath.empty() && !SeedsOfImage(*grid, labelPath, seeds)) return nullptr;
        if (!TrackOnGrid(faPath, vectPath, gx, gy, gz, seeds)) return nullptr;
        nx = gx;
        ny = gy;
        nz = gz;
        if (directions) *directions = factDirections_.data();
        return factTracks_.data();
    } catch (...) {
        // An exception may come after factPoints_ is filled but before the rest is, so the
        // half-made state is dropped before the failure is reported.
        ForgetTracking();
        Refuse(FailureMessageText(std::current_exception(), "track the fibres"));
        return nullptr;
    }
}

// The seed mask of a label image: its non-zero voxels (first volume).
bool KVQ_DTIProcessing::SeedsOfImage(const nifti_image& image, const std::string& path, std::vector<uint8_t>& seeds) {
    const int64_t voxels = static_cast<int64_t>(std::max(image.nx, 1)) * std::max(image.ny, 1) * std::max(image.nz, 1);
    std::vector<float> labels;
    // More values than one volume are accepted, since only the first volume is used; fewer would
    // make the loop below read past the end.
    if (!ImageAsFloat(image, labels) || static_cast<int64_t>(labels.size()) < voxels) {
        Refuse("No fibres were tracked: \"" + path + "\" does not hold labels.");
        return false;
    }
    seeds.resize(static_cast<size_t>(voxels));
    // Anything other than 0 seeds, so labels of 0.5 or -1 count as much as 1.
    for (int64_t v = 0; v < voxels; ++v) seeds[static_cast<size_t>(v)] = labels[static_cast<size_t>(v)] != 0.0f;
    return true;
}
