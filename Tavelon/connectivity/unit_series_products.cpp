#include "unit_series_products.h"

#include <algorithm>
#include <vector>

namespace tavelon {

namespace {

typedef double Lanes __attribute__((vector_size(32)));  // one AVX2 register, two SSE2 ones

constexpr int kPanel = 8;   // b columns per tile: two lane vectors
constexpr int kGroup = 6;   // a columns per tile

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define TAVELON_PRODUCT_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define TAVELON_PRODUCT_CLONES
#endif

// One tile: the 8 b columns packed t by t (panel[t * 8 + i] = b(t, j0 + i)) against kCount a
// columns, written to g's rows j0 .. j0 + 7.
template <int kCount>
inline __attribute__((always_inline)) void TileSums(const double* panel, const double* a, int64_t aStride,
                                                    int timePoints, double* g, int64_t gStride) {
    Lanes low[kCount] = {}, high[kCount] = {};
    for (int t = 0; t < timePoints; ++t) {
        Lanes bLow, bHigh;
        __builtin_memcpy(&bLow, panel + t * kPanel, sizeof bLow);
        __builtin_memcpy(&bHigh, panel + t * kPanel + 4, sizeof bHigh);
        for (int c = 0; c < kCount; ++c) {
            const double s = a[c * aStride + t];
            const Lanes factor = {s, s, s, s};
            low[c] += bLow * factor;
            high[c] += bHigh * factor;
        }
    }
    for (int c = 0; c < kCount; ++c) {
        __builtin_memcpy(g + c * gStride, &low[c], sizeof low[c]);
        __builtin_memcpy(g + c * gStride + 4, &high[c], sizeof high[c]);
    }
}

// The tile for 1 .. 6 a columns, each count's loop unrolled for the instruction set of the clone.
TAVELON_PRODUCT_CLONES
void ProductTile(const double* panel, const double* a, int64_t aStride, int count, int timePoints, double* g,
                 int64_t gStride) {
    switch (count) {
    case 6: TileSums<6>(panel, a, aStride, timePoints, g, gStride); break;
    case 5: TileSums<5>(panel, a, aStride, timePoints, g, gStride); break;
    case 4: TileSums<4>(panel, a, aStride, timePoints, g, gStride); break;
    case 3: TileSums<3>(panel, a, aStride, timePoints, g, gStride); break;
    case 2: TileSums<2>(panel, a, aStride, timePoints, g, gStride); break;
    default: TileSums<1>(panel, a, aStride, timePoints, g, gStride); break;
    }
}

}  // namespace

void UnitSeriesProducts(const double* a, int64_t width, const double* b, int64_t nb, int timePoints, double* g) {
    const int64_t panels = nb / kPanel;
    std::vector<double> panel(static_cast<size_t>(timePoints) * kPanel);
    for (int64_t p = 0; p < panels; ++p) {
        const int64_t j0 = p * kPanel;
        for (int i = 0; i < kPanel; ++i) {
            const double* column = b + (j0 + i) * timePoints;
            for (int t = 0; t < timePoints; ++t) panel[static_cast<size_t>(t) * kPanel + i] = column[t];
        }
        for (int64_t c = 0; c < width; c += kGroup) {
            const int count = static_cast<int>(std::min<int64_t>(kGroup, width - c));
            ProductTile(panel.data(), a + c * timePoints, timePoints, count, timePoints, g + c * nb + j0, nb);
        }
    }
    // The last nb mod 8 columns of b, one sum at a time.
    for (int64_t j = panels * kPanel; j < nb; ++j) {
        const double* column = b + j * timePoints;
        for (int64_t c = 0; c < width; ++c) {
            const double* series = a + c * timePoints;
            double sum = 0.0;
            for (int t = 0; t < timePoints; ++t) sum += column[t] * series[t];
            g[c * nb + j] = sum;
        }
    }
}

}  // namespace tavelon
