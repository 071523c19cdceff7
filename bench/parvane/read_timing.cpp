// parvane_read_timing FILE [REPEATS]
// Reads FILE through KVQ_NIFTI_IO (header and voxels, released after each read) REPEATS times after
// one warm-up read and prints the median and the best wall time in milliseconds.

#include "parvane/KVQ_NIFTI_IO.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [REPEATS]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    KVQ_NIFTI_IO io;
    nifti_image* warm = io.nifti_image_read(path, 1);
    if (warm == nullptr) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    io.ReleaseImage(warm);

    std::vector<double> ms;
    for (int r = 0; r < repeats; ++r) {
        auto start = std::chrono::steady_clock::now();
        nifti_image* image = io.nifti_image_read(path, 1);
        auto stop = std::chrono::steady_clock::now();
        if (image == nullptr) return 1;
        io.ReleaseImage(image);
        ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.1f %.1f\n", ms[ms.size() / 2], ms.front());
    return 0;
}
