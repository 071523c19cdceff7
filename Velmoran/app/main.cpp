// velmoran: the program. Start-up and the command line are in Startup.cpp.

#include "app/Startup.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char* argv[]) {
#if defined(__GLIBC__)
    // The batches read, resample and write volumes of a few hundred kilobytes to a few megabytes by
    // the thousand, on all cores. By default each such buffer is mapped fresh and unmapped again,
    // and every unmapping stops all the program's threads; buffers below 32 MB are taken from the
    // heap instead and kept for the next volume (series of hundreds of megabytes are still mapped and
    // handed back whole).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
#endif
    return RunProgram(argc, argv);
}
