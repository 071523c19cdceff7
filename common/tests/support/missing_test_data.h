#pragma once
// Tests that read installed packages (mricron-data, nibabel's samples) or the prepared data root,
// draw with OpenGL on an X display, or need a pool thread beside the calling one skip when their
// set-up is missing, so a developer's partial machine still runs the rest. The test script
// installs every package, prepares the data root, runs the tests under Xvfb with two worker
// threads each, and says so in VELMORAN_TESTS_HAVE_ALL_DATA: there a missing piece means a broken
// set-up, and the test fails. No test skips any other way.

#include <gtest/gtest.h>

#include <cstdlib>

inline bool TestsHaveAllData() { return std::getenv("VELMORAN_TESTS_HAVE_ALL_DATA") != nullptr; }

// Leaves the test (or its SetUp) for want of `why`: a skip, or a failure under the test script.
#define SKIP_FOR_MISSING_DATA(why)                                  \
    do {                                                            \
        if (TestsHaveAllData()) FAIL() << "missing data: " << why;  \
        GTEST_SKIP() << why;                                        \
    } while (0)

// The same rule for what the machine lacks rather than a file: an X display, a second core.
#define SKIP_FOR_MISSING_SETUP(why)                                    \
    do {                                                               \
        if (TestsHaveAllData()) FAIL() << "missing set-up: " << why;   \
        GTEST_SKIP() << why;                                           \
    } while (0)
