// claimed_size_probe PATH: reads PATH with the NIfTI layer in a process of its own and prints
// "<peak resident memory in KiB> <read result 0/1> <reason>", so that a test can see what reading a
// file cost in memory without the test process's own history in the figure.

#include "parvane/KVQ_NIFTI_IO.h"

#include <sys/resource.h>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: claimed_size_probe PATH\n");
        return 2;
    }
    KVQ_NIFTI_IO io;
    const bool read = io.nifti_image_read(argv[1], 1) != nullptr;
    struct rusage usage;
    if (::getrusage(RUSAGE_SELF, &usage) != 0) return 1;
    std::printf("%ld %d %s\n", usage.ru_maxrss, read ? 1 : 0, io.LastReadFailure().c_str());
    return 0;
}
