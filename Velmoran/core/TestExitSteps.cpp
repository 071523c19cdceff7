#include "core/TestExitSteps.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

void EndHereWhenATestAsks(const std::string& step) {
    const char* asked = std::getenv("VELMORAN_TEST_EXIT_AT");
    if (asked == nullptr || step != asked) return;
    std::fprintf(stderr, "velmoran: ended at the take-out step \"%s\" (VELMORAN_TEST_EXIT_AT)\n", step.c_str());
    std::fflush(stderr);
    ::raise(SIGKILL);
}
