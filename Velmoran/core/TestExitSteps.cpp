#include "core/TestExitSteps.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

void EndHereWhenATestAsks(std::string_view step) {
    const char* asked = std::getenv("VELMORAN_TEST_EXIT_AT");
    if (asked == nullptr || step != asked) return;
    std::fprintf(stderr, "velmoran: ended at the step \"%.*s\" (VELMORAN_TEST_EXIT_AT)\n", static_cast<int>(step.size()),
                 step.data());
    std::fflush(stderr);
    ::raise(SIGKILL);
}
