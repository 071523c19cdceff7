/*
 * Builds empty images on a regular grid and carries 8-bit labels from one grid to another through
 * world coordinates. MakeGridImage starts from another image's header and overwrites its geometry,
 * type and scaling. VoxelToWorld and ResampleNearest both take their transform from WorldMatrix,
 * so they agree on where a voxel lies. ResampleNearest walks the target's voxels and fetches each
 * value from the source, so the target needs its grid and buffer beforehand, as MakeGridImage
 * provides them.
 */
#include "mni_grid.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "velmoran_common/parallel_for.h"

// The fill clears what a longer earlier text would leave behind. Text that does not fit is cut one
// element short of the field, so a terminating zero remains.
void SetDescription(nifti_image* image, const char* text) {
    std::fill(std::begin(image->descrip), std::end(image->descrip), u'\0');
    for (size_t i = 0; text[i] != '\0' && i + 1 < std::size(image->descrip); ++i) image->descrip[i] = text[i];
}

namespace {

// Also limits what MakeGridImage accepts: any other datatype throws before the voxel buffer is
// allocated.
int BytesPerVoxel(int datatype) {
    switch (datatype) {
        case DT_UINT8_CODE: return 1;
        case DT_INT16_CODE: return 2;
        case DT_RGB24_CODE: return 3;
        case DT_INT32_CODE: case DT_FLOAT32_CODE: return 4;
        case DT_FLOAT64_CODE: return 8;
        default: throw std::invalid_argument("datatype");
    }
}

// The sform wins when its code is above 0; otherwise the qform matrix is used, whatever its own
// code says. The result points into image and is valid only as long as image is.
const float (*WorldMatrix(const nifti_image& image))[4] {
    return image.sform_code > 0 ? image.sto_xyz : image.qto_xyz;
}

// Inverse of a 4 x 4 affine whose last row is (0, 0, 0, 1), in double precision.
std::array<std::array<double, 4>, 3> InverseAffine(const float (*m)[4]) {
    const double a = m[0][0], b = m[0][1], c = m[0][2], d = m[1][0], e = m[1][1], f = m[1][2], g = m[2][0],
                 h = m[2][1], k = m[2][2];
    const double det = a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
    if (det == 0.0) throw std::invalid_argument("singular voxel-to-world transform");
    // The adjugate divided by the determinant, written out for the 3 x 3 part.
    const double inv[3][3] = {{(e * k - f * h) / det, (c * h - b * k) / det, (b * f - c * e) / det},
                              {(f * g - d * k) / det, (a * k - c * g) / det, (c * d - a * f) / det},
                              {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}};
    std::array<std::array<double, 4>, 3> out{};
    for (int r = 0; r < 3; ++r) {
        for (int col = 0; col < 3; ++col) out[r][col] = inv[r][col];
        // From world = M * voxel + t follows voxel = inv * world - inv * t, so the last column is
        // the negated product of the inverse and the translation.
        out[r][3] = -(inv[r][0] * m[0][3] + inv[r][1] * m[1][3] + inv[r][2] * m[2][3]);
    }
    return out;
}

}  // namespace

// The grid has equal spacing on its three axes and no rotation; originMillimetres is the world
// position of voxel (0, 0, 0).
OwnedImage MakeGridImage(const nifti_image& like, const MniGrid& grid, int datatype) {
    OwnedImage image(new nifti_image());
    CopyNiftiHeader(image.get(), &like);
    FreeNiftiExtensions(image.get());
    image->ndim = 3;
    image->nx = grid.size[0];
    image->ny = grid.size[1];
    image->nz = grid.size[2];
    image->nt = image->nu = image->nv = image->nw = 1;
    const int32_t dim[8] = {3, grid.size[0], grid.size[1], grid.size[2], 1, 1, 1, 1};
    std::memcpy(image->dim, dim, sizeof dim);
    image->nvox = grid.size[0] * grid.size[1] * grid.size[2];
    image->datatype = datatype;
    image->nbyper = BytesPerVoxel(datatype);
    const float s = grid.voxelMillimetres;
    image->dx = image->dy = image->dz = s;
    const float pixdim[8] = {1.0f, s, s, s, 0.0f, 0.0f, 0.0f, 0.0f};
    std::memcpy(image->pixdim, pixdim, sizeof pixdim);
    image->scl_slope = 0.0f;  // unscaled
    image->scl_inter = 0.0f;
    image->cal_min = image->cal_max = 0.0f;
    image->qform_code = image->sform_code = 4;  // MNI 152 space
    // A quaternion with b, c and d at 0 is the identity rotation, so together with the offsets and
    // qfac it describes the same transform as the matrices filled in below. Readers that use the
    // qform and readers that use the sform then get the same positions.
    image->quatern_b = image->quatern_c = image->quatern_d = 0.0f;
    image->qoffset_x = grid.originMillimetres[0];
    image->qoffset_y = grid.originMillimetres[1];
    image->qoffset_z = grid.originMillimetres[2];
    image->qfac = 1.0f;
    for (auto* m : {image->qto_xyz, image->sto_xyz}) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) m[r][c] = (r == c) ? (r < 3 ? s : 1.0f) : 0.0f;
        for (int r = 0; r < 3; ++r) m[r][3] = grid.originMillimetres[r];
    }
    // The inverse written directly as (world - origin) / s: with 2 mm voxels and an origin of
    // -126, world 0 falls on voxel 0 * 0.5 + 63 = 63. A change to the forward matrices must be
    // repeated here.
    for (auto* m : {image->qto_ijk, image->sto_ijk}) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) m[r][c] = (r == c) ? (r < 3 ? 1.0f / s : 1.0f) : 0.0f;
        for (int r = 0; r < 3; ++r) m[r][3] = -grid.originMillimetres[r] / s;
    }
    // Comes after the size and type fields are set, since the byte count is taken from the image.
    // calloc makes each voxel start at 0.
    image->data = std::calloc(static_cast<size_t>(NiftiDataBytes(image.get())), 1);
    if (image->data == nullptr) throw std::bad_alloc();
    return image;
}

std::array<double, 3> VoxelToWorld(const nifti_image& image, int i, int j, int k) {
    const float (*m)[4] = WorldMatrix(image);
    std::array<double, 3> world{};
    // The matrix elements are widened to double before they are multiplied, so the products are
    // not rounded to float.
    for (int r = 0; r < 3; ++r)
        world[r] = static_cast<double>(m[r][0]) * i + static_cast<double>(m[r][1]) * j +
                   static_cast<double>(m[r][2]) * k + m[r][3];
    return world;
}

void ResampleNearest(const nifti_image& source, nifti_image& target) {
    if (source.datatype != DT_UINT8_CODE || target.datatype != DT_UINT8_CODE)
        throw std::invalid_argument("nearest-neighbour resampling works on 8-bit volumes");
    const auto toSource = InverseAffine(WorldMatrix(source));
    const auto* in = static_cast<const uint8_t*>(source.data);
    auto* out = static_cast<uint8_t*>(target.data);
    const int64_t sliceVoxels = static_cast<int64_t>(target.nx) * target.ny;
    ParallelFor(target.nz, [&](int64_t zBegin, int64_t zEnd) {
        for (int64_t z = zBegin; z < zEnd; ++z)
            for (int y = 0; y < target.ny; ++y)
                for (int x = 0; x < target.nx; ++x) {
                    const auto world = VoxelToWorld(target, x, y, static_cast<int>(z));
                    int64_t index[3];
                    // floor(x + 0.5) rounds to the nearest voxel, halves upward: 2.5 gives 3. For
                    // -0.6 it gives -1, which the range check refuses; a bare cast would turn -0.1
                    // into 0 and stretch the edge voxel outward.
                    for (int r = 0; r < 3; ++r)
                        index[r] = static_cast<int64_t>(std::floor(toSource[r][0] * world[0] + toSource[r][1] * world[1] +
                                                                   toSource[r][2] * world[2] + toSource[r][3] + 0.5));
                    uint8_t value = 0;
                    // Each axis is tested by itself, because an x beyond its row would still give
                    // a valid offset, but in the next row. Target voxels outside the source get 0.
                    if (index[0] >= 0 && index[0] < source.nx && index[1] >= 0 && index[1] < source.ny && index[2] >= 0 &&
                        index[2] < source.nz)
                        value = in[index[0] + source.nx * (index[1] + static_cast<int64_t>(source.ny) * index[2])];
                    out[z * sliceVoxels + static_cast<int64_t>(target.nx) * y + x] = value;
                }
    });
}
