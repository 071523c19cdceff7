#include "core/TestExitSteps.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

void EndHereWhenATestAsks(std::string_view step) {
    // A stop is asked once, as by one SIGTERM: a second would end the process as a kill.
    static std::atomic<bool> stopAsked{false};
    const char* stop = std::getenv("VELMORAN_TEST_STOP_AT");
    if (stop != nullptr && step == stop && !stopAsked.exchange(true)) {
        std::fprintf(stderr, "velmoran: stopped at the step \"%.*s\" (VELMORAN_TEST_STOP_AT)\n",
                     static_cast<int>(step.size()), step.data());
        std::fflush(stderr);
        ::raise(SIGTERM);
        return;
    }
    const char* asked = std::getenv("VELMORAN_TEST_EXIT_AT");
    if (asked == nullptr || step != asked) return;
    std::fprintf(stderr, "velmoran: ended at the step \"%.*s\" (VELMORAN_TEST_EXIT_AT)\n", static_cast<int>(step.size()),
                 step.data());
    std::fflush(stderr);
    ::raise(SIGKILL);
}
