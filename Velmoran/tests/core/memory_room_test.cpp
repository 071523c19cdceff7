// The room a control group's memory files leave: the limit less the usage, none for a group without a
// limit (cgroup v2 writes "max", v1 the largest page-aligned 63-bit number) or with a file missing.

#include "core/MemoryRoom.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

struct GroupCase {
    const char* limit;  // nullptr: no such file
    const char* usage;
    std::optional<uint64_t> room;
};

}  // namespace

TEST(MemoryRoom, AControlGroupLeavesItsLimitLessItsUsage) {
    const GroupCase cases[] = {
        {"1073741824\n", "268435456\n", uint64_t{805306368}},
        {"1073741824\n", "1073745920\n", uint64_t{0}},  // over its limit for a moment: no room
        {"max\n", "268435456\n", std::nullopt},
        {"9223372036854771712\n", "268435456\n", std::nullopt},
        {"1073741824\n", nullptr, std::nullopt},
        {nullptr, "268435456\n", std::nullopt},
    };
    for (const GroupCase& c : cases) {
        const TempFolder temp;
        const std::filesystem::path& folder = temp.Path();
        if (c.limit != nullptr) std::ofstream(folder / "memory.max") << c.limit;
        if (c.usage != nullptr) std::ofstream(folder / "memory.current") << c.usage;
        EXPECT_EQ(c.room, ControlGroupRoom(folder / "memory.max", folder / "memory.current"))
            << (c.limit ? c.limit : "(none)") << " less " << (c.usage ? c.usage : "(none)");
    }
}
