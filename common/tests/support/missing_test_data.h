#pragma once
// Tests that read installed packages (mricron-data, nibabel's samples) or the prepared data root
// skip when those are missing, so a developer's partial machine still runs the rest. The test
// script installs every package and prepares the data root, and says so in
// VELMORAN_TESTS_HAVE_ALL_DATA: there a missing file means a broken set-up, and the test fails.

#include <gtest/gtest.h>

#include <cstdlib>

inline bool TestsHaveAllData() { return std::getenv("VELMORAN_TESTS_HAVE_ALL_DATA") != nullptr; }

// Leaves the test (or its SetUp) for want of `why`: a skip, or a failure under the test script.
#define SKIP_FOR_MISSING_DATA(why)                                  \
    do {                                                            \
        if (TestsHaveAllData()) FAIL() << "missing data: " << why;  \
        GTEST_SKIP() << why;                                        \
    } while (0)
