// velmoran: the program. Start-up and the command line are in Startup.cpp.

#include "app/Startup.h"
#include "core/MemoryRoom.h"

#include <csignal>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char* argv[]) {
    // Under a file size limit (ulimit -f) a write past it would end the program by SIGXFSZ, with no
    // word, a staged file left and the run's mark unexplained. Ignored, the write fails with
    // "File too large" instead, and the run ends as after any failed write: the subject's staged
    // files gone, the cause named.
    std::signal(SIGXFSZ, SIG_IGN);
#if defined(__GLIBC__)
    // The batches read, resample and write volumes of a few hundred kilobytes to a few megabytes by
    // the thousand, on all cores. By default each such buffer is mapped fresh and unmapped again,
    // and every unmapping stops all the program's threads; buffers below 32 MB are taken from the
    // heap instead and kept for the next volume (series of hundreds of megabytes are still mapped and
    // handed back whole).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
    // Each thread that allocates may get an arena of its own, and each arena reserves 64 MB of
    // address space, up to eight per core: under an address-space limit (ulimit -v) those reserves
    // alone would take the room of a subject's series. There the threads share two arenas.
    if (AddressSpaceLimited()) mallopt(M_ARENA_MAX, 2);
#endif
    return RunProgram(argc, argv);
}
