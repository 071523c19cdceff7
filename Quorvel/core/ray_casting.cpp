#include "ray_casting.h"

void CastTemplate(const uint8_t* templ, const float* opacity, int nx, int ny, int nz, const RayView& view, int first,
                  const LayerTarget& layer, int last, RayColumns columns) {
    if (!templ || !opacity || !layer.pixels || nx <= 0 || ny <= 0 || nz <= 0) return;
    const int dims[3] = {nx, ny, nz};
    const int along = view.alongAxis, ua = view.uAxis, va = view.vAxis;
    const int64_t stride[3] = {1, nx, static_cast<int64_t>(nx) * ny};
    const int length = dims[along];
    const int stop = last >= length - 1 ? length : last + 1;  // one past the last voxel of a ray
    if (first < 0 || first >= stop) return;
    double greyOf[256];
    for (int b = 0; b < 256; ++b) greyOf[b] = b / 255.0;
    // Rays are walked a row of pixels at a time, slice by slice from the viewer's side, so
    // neighbouring rays read neighbouring voxels; each pixel still sees its own voxels in order.
    const int uCount = std::min(dims[ua], columns.uLast < INT_MAX ? columns.uLast + 1 : dims[ua]);
    const int vCount = std::min(dims[va], columns.vLast < INT_MAX ? columns.vLast + 1 : dims[va]);
    if (uCount <= 0 || vCount <= 0) return;
    ParallelFor(vCount, [&](int64_t begin, int64_t end) {
        int voxel[3];
        for (int64_t vc = begin; vc < end; ++vc) {
            voxel[va] = static_cast<int>(vc);
            const int py = view.vOrigin + view.vStep * voxel[va];
            if (py < 0 || py >= layer.height) continue;
            RGBACOLOR* row = layer.pixels + static_cast<int64_t>(py) * layer.width;
            for (int n = first; n < stop; ++n) {
                voxel[along] = view.fromHigh ? length - 1 - n : n;
                // The row's voxels two slices on are fetched while this slice is composited: each
                // slice of a row lies a whole slice of the volume away from the last, a jump the
                // hardware's prefetch does not follow, so the rays would wait on every slice.
                if (n + 2 < stop) {
                    int ahead[3] = {voxel[0], voxel[1], voxel[2]};
                    ahead[along] = view.fromHigh ? length - 3 - n : n + 2;
                    ahead[ua] = 0;
                    const int64_t start = ahead[0] * stride[0] + ahead[1] * stride[1] + ahead[2] * stride[2];
                    const int64_t span = static_cast<int64_t>(uCount - 1) * stride[ua];
                    for (int64_t at = 0; at <= span; at += 16 * stride[ua]) __builtin_prefetch(opacity + start + at);
                    for (int64_t at = 0; at <= span; at += 64 * stride[ua]) __builtin_prefetch(templ + start + at);
                }
                bool open = false;
                for (int uc = 0; uc < uCount; ++uc) {
                    const int px = view.uOrigin + view.uStep * uc;
                    if (px < 0 || px >= layer.width) continue;
                    RGBACOLOR& p = row[px];
                    const float before = p.a;
                    if (before >= 1.0f) continue;  // this ray has stopped
                    open = true;
                    voxel[ua] = uc;
                    const int64_t index = voxel[0] * stride[0] + voxel[1] * stride[1] + voxel[2] * stride[2];
                    const float o = opacity[index];
                    // In front of the first opaque voxel the pixel is black and transparent and a
                    // transparent voxel keeps it so.
                    if (o == 0.0f && before == 0.0f && p.r == 0.0f && p.g == 0.0f && p.b == 0.0f) continue;
                    const float a = o * (1.0f - before);
                    const float after = before + a;
                    const double g = greyOf[templ[index]];
                    const double divisor = static_cast<double>(after) + 0.0001;
                    p.a = after;
                    // A grey pixel (the template's only colour) takes one division for its three channels.
                    const float red = p.r, green = p.g, blue = p.b;
                    p.r = static_cast<float>((red * before + g * a) / divisor);
                    p.g = green == red ? p.r : static_cast<float>((green * before + g * a) / divisor);
                    p.b = blue == red ? p.r : static_cast<float>((blue * before + g * a) / divisor);
                }
                if (!open) break;  // every ray of the row has stopped
            }
        }
    });
}

namespace {

template <class Fn>
void ForEachPixel(int64_t count, Fn&& fn) {
    ParallelFor(
        count,
        [&](int64_t begin, int64_t end) {
            for (int64_t i = begin; i < end; ++i) fn(i);
        },
        0, nullptr, ThreadsForWork(count, kPixelsPerThread));
}

float Blend(float p, float e) { return static_cast<float>((p * p + e * e) / (p + e + 0.00001)); }

}  // namespace

void AccumulateLayer(const RGBACOLOR* layer, RGBACOLOR* accum, int64_t count) {
    ForEachPixel(count, [&](int64_t i) {
        const RGBACOLOR& p = layer[i];
        if (p.r > 0.0f || p.g > 0.0f || p.b > 0.0f) accum[i] = p;
    });
}

void AccumulateLayer(const RGBACOLOR* layer, RGBACOLOR* accum, int width, const PixelRect& rect) {
    ForEachPixelIn(rect, width, [&](int64_t i) {
        const RGBACOLOR& p = layer[i];
        if (p.r > 0.0f || p.g > 0.0f || p.b > 0.0f) accum[i] = p;
    });
}

void TintTemplate(RGBACOLOR* templ, int64_t count, float red, float green, float blue) {
    ForEachPixel(count, [&](int64_t i) {
        RGBACOLOR& p = templ[i];
        if (p.r > 0.0f) p.r += red;
        if (p.g > 0.0f) p.g += green;
        if (p.b > 0.0f) p.b += blue;
    });
}

void DarkPixelMerge(RGBACOLOR* image, const RGBACOLOR* templ, int64_t count, float threshold) {
    ForEachPixel(count, [&](int64_t i) {
        if (image[i].r < threshold && image[i].g < threshold) image[i] = templ[i];
    });
}

void DarkPixelMergeRGB(RGBACOLOR* image, const RGBACOLOR* templ, int64_t count, float threshold) {
    ForEachPixel(count, [&](int64_t i) {
        if (image[i].r < threshold && image[i].g < threshold && image[i].b < threshold) image[i] = templ[i];
    });
}

void TemplateSum(RGBACOLOR* image, const RGBACOLOR* templ, int64_t count) {
    ForEachPixel(count, [&](int64_t i) {
        image[i].r += templ[i].r;
        image[i].g += templ[i].g;
        image[i].b += templ[i].b;
        image[i].a += templ[i].a;
    });
}

void ThresholdOrBlendMerge(RGBACOLOR* image, const RGBACOLOR* accum, int64_t count, float redThreshold,
                           float greenThreshold, float blueThreshold) {
    ForEachPixel(count, [&](int64_t i) {
        const RGBACOLOR& e = accum[i];
        RGBACOLOR& p = image[i];
        if (e.r >= redThreshold || e.g >= greenThreshold || e.b >= blueThreshold) {
            p = e;
            return;
        }
        p.r = Blend(p.r, e.r), p.g = Blend(p.g, e.g), p.b = Blend(p.b, e.b), p.a = Blend(p.a, e.a);
    });
}
