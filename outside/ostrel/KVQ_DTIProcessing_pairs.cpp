// The functional-structural pair classes of one area's voxel networks: which functionally
// connected voxel pairs are also joined by fibres (class 1) and which are not (class 2).
#include "ostrel/KVQ_DTIProcessing.h"

#include <exception>
#include <string>

int KVQ_DTIProcessing::ObtainGlobalfMRIandDTIPairInfo(const float* functional, const int* fibreCounts,
                                                      const float* /*distances*/, int m, float** classes) {
    if (classes != nullptr) *classes = nullptr;
    if (functional == nullptr || fibreCounts == nullptr || m < 1) {
        Refuse(m < 1 ? "No pair classes were found: the area's record has " + std::to_string(m) + " voxels."
                     : std::string("No pair classes were found: a functional or fibre-count matrix is missing."));
        return 0;
    }
    try {
        const size_t n = static_cast<size_t>(m);
        pairClasses_.assign(n * n, 0.0f);
        for (size_t r = 0; r < n; ++r) {
            for (size_t c = 0; c < n; ++c) {
                const size_t p = r * n + c;
                // "> 0" is false for NaN: a pair without a functional value has no class.
                if (r == c || !(functional[p] > 0.0f)) continue;
                pairClasses_[p] = fibreCounts[p] > 0 ? 1.0f : (fibreCounts[p] == 0 ? 2.0f : 0.0f);
            }
        }
    } catch (...) {
        Refuse(FailureMessageText(std::current_exception(), "classify the voxel pairs"));
        return 0;
    }
    if (classes != nullptr) *classes = pairClasses_.data();
    return 1;
}
