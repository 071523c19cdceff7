/*
 * Gives each thread its own generator, so seeding affects that thread alone.
 */
#include "velmoran_common/windows_rand.h"

namespace {
thread_local WindowsRandom threadGenerator(1);
}

void WinSrand(uint32_t seed) { threadGenerator.Seed(seed); }
int WinRand() { return threadGenerator.Next(); }
