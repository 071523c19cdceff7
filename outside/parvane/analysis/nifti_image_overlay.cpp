// An RGB overlay of one image on another, for looking at an atlas or a statistic map over an
// anatomical image. The second image gives the grid and a grey background; the first is read at
// each voxel's world position by nearest neighbour and coloured:
//   * an integer first image is a label image: each non-zero label has its own colour (hues spread
//     by the golden ratio, so neighbouring labels differ), blended half with the grey underneath;
//   * a float first image is a statistic: |v| >= threshold shows in a hot scale (red at the
//     threshold to yellow at the largest positive value) or a cool one (blue to cyan for negative
//     values), drawn over the grey.
#include "call_boundary.h"
#include "grid_sampling.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/file_names.h"
#include "velmoran_common/parallel_for.h"
#include "velmoran_common/voxel_values.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct Rgb {
    unsigned char r, g, b;
};

// The value at fraction p (0..1) of the sorted values, interpolated linearly between neighbours
// (numpy.percentile's default); `values` is reordered.
double Percentile(std::vector<double>& values, double p) {
    if (values.empty()) return 0.0;
    const double at = p * static_cast<double>(values.size() - 1);
    const size_t low = static_cast<size_t>(std::floor(at));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(low), values.end());
    const double lowValue = values[low];
    if (low + 1 >= values.size()) return lowValue;
    const double highValue = *std::min_element(values.begin() + static_cast<std::ptrdiff_t>(low) + 1, values.end());
    return lowValue + (at - static_cast<double>(low)) * (highValue - lowValue);
}

Rgb LabelColour(long long label) {
    // Hue from the golden-ratio sequence, full saturation, full value.
    const double hue = std::fmod(static_cast<double>(label) * 0.6180339887498949, 1.0) * 6.0;
    const int sector = static_cast<int>(hue);
    const double f = hue - sector;
    const auto up = static_cast<unsigned char>(std::lround(255.0 * f));
    const auto down = static_cast<unsigned char>(std::lround(255.0 * (1.0 - f)));
    switch (sector % 6) {
        case 0: return {255, up, 0};
        case 1: return {down, 255, 0};
        case 2: return {0, 255, up};
        case 3: return {0, down, 255};
        case 4: return {up, 0, 255};
        default: return {255, 0, down};
    }
}

bool IsIntegerDatatype(int datatype) { return datatype != 16 && datatype != 64 && parvane::IsScalarDatatype(datatype); }

}  // namespace

nifti_image* KVQ_NIFTI_IO::NiftiImageOverlayNew(const nifti_image* first, const nifti_image* second, float threshold) {
    return Guarded<nifti_image*>("make the overlay", nullptr, &m_lastOperationFailure, [&]() -> nifti_image* {
        if (first == nullptr || second == nullptr) return Refuse("there are not two images to overlay");
        if (first->data == nullptr || second->data == nullptr) return Refuse("an image to overlay has no voxels");
        if (!parvane::IsScalarDatatype(first->datatype) || !parvane::IsScalarDatatype(second->datatype))
            return Refuse("an image to overlay has a datatype that cannot be shown");
        parvane::Affine map;
        if (!parvane::TargetToSourceVoxels(*first, *second, map))
            return Refuse("an image to overlay has a singular voxel-to-world transform");

        nifti_image grid;  // the second image's grid, one volume
        CopyNiftiHeader(&grid, second);
        grid.nt = grid.nu = grid.nv = grid.nw = 1;
        nifti_image* result = parvane::NewImageOnGrid(grid, grid, DT_RGB24_CODE);
        FreeNiftiExtensions(&grid);
        if (result == nullptr) return Refuse("there is not enough memory for the overlay");
        result->scl_slope = 0.0f;
        result->scl_inter = 0.0f;
        result->cal_min = result->cal_max = 0.0f;

        const int64_t voxels = static_cast<int64_t>(second->nx) * second->ny * second->nz;
        const VoxelScaling scaling2 = ScalingOf(*second);
        const double slope2 = scaling2.slope, inter2 = scaling2.intercept;
        std::vector<double> background(static_cast<size_t>(voxels));
        for (int64_t v = 0; v < voxels; ++v)
            background[static_cast<size_t>(v)] = parvane::StoredVoxel(second->data, second->datatype, v) * slope2 + inter2;
        std::vector<double> sorted = background;
        const double p1 = Percentile(sorted, 0.01), p99 = Percentile(sorted, 0.99);

        const bool labels = IsIntegerDatatype(first->datatype);
        const VoxelScaling scaling1 = ScalingOf(*first);
        const double slope1 = scaling1.slope, inter1 = scaling1.intercept;
        const int64_t firstVoxels = static_cast<int64_t>(first->nx) * first->ny * first->nz;
        double largest = 0.0, smallest = 0.0;  // the extremes of the statistic, for its colour scales
        if (!labels)
            for (int64_t v = 0; v < firstVoxels; ++v) {
                const double value = parvane::StoredVoxel(first->data, first->datatype, v) * slope1 + inter1;
                if (std::isfinite(value)) largest = std::max(largest, value), smallest = std::min(smallest, value);
            }

        const int n[3] = {first->nx, first->ny, first->nz};
        auto* out = static_cast<unsigned char*>(result->data);
        const int width = second->nx, height = second->ny;
        ParallelFor(voxels, [&](int64_t begin, int64_t end) {
            for (int64_t v = begin; v < end; ++v) {
                const double b = background[static_cast<size_t>(v)];
                double grey = p99 > p1 ? (b - p1) / (p99 - p1) * 255.0 : (b > p1 ? 255.0 : 0.0);
                grey = std::clamp(std::isfinite(grey) ? grey : 0.0, 0.0, 255.0);
                Rgb colour{static_cast<unsigned char>(std::lround(grey)), static_cast<unsigned char>(std::lround(grey)),
                           static_cast<unsigned char>(std::lround(grey))};

                const int64_t i = v % width, j = (v / width) % height, k = v / (static_cast<int64_t>(width) * height);
                int64_t index = 0, stride = 1;
                bool inside = true;
                for (int a = 0; a < 3 && inside; ++a) {
                    const double c = map[a][0] * i + map[a][1] * j + map[a][2] * k + map[a][3];
                    inside = c >= 0.0 && c <= n[a] - 1;
                    index += static_cast<int64_t>(std::floor(c + 0.5)) * stride;
                    stride *= n[a];
                }
                if (inside) {
                    const double value = parvane::StoredVoxel(first->data, first->datatype, index) * slope1 + inter1;
                    if (labels && value != 0.0) {
                        const Rgb label = LabelColour(std::llround(value));
                        const auto half = [&](unsigned char c) {
                            return static_cast<unsigned char>((static_cast<int>(c) + static_cast<int>(std::lround(grey)) + 1) / 2);
                        };
                        colour = {half(label.r), half(label.g), half(label.b)};
                    } else if (!labels && std::isfinite(value) && std::fabs(value) >= threshold) {
                        const double top = value > 0 ? largest : -smallest;
                        const double t = top > threshold ? std::clamp((std::fabs(value) - threshold) / (top - threshold), 0.0, 1.0) : 1.0;
                        const auto rising = static_cast<unsigned char>(std::lround(255.0 * t));
                        colour = value > 0 ? Rgb{255, rising, 0} : Rgb{0, rising, 255};
                    }
                }
                out[3 * v] = colour.r;
                out[3 * v + 1] = colour.g;
                out[3 * v + 2] = colour.b;
            }
        }, 4096);

        // Named "o" + the second image's names, so writing the overlay never replaces the image under it.
        const auto nameOf = [](const char16_t* name, int length) {
            return name == nullptr || length <= 0 ? std::u16string() : std::u16string(name, static_cast<size_t>(length));
        };
        SetNiftiNames(result, InsertPrefixAfterLastSeparator(nameOf(second->fname, second->fname_len), u'o'),
                      InsertPrefixAfterLastSeparator(nameOf(second->iname, second->iname_len), u'o'));
        result->nifti_type = second->nifti_type;
        m_lastOperationFailure.clear();
        return Adopt(result);
    });
}
