#pragma once
// MemoryRoom: how many more bytes this process may take before an allocation fails, from the limits
// it runs under: its address-space limit (ulimit -v, less what it has mapped), the memory limit of
// its control group (cgroup v2 or v1, less what the group uses) and the memory the system has
// available. A batch holds a further subject only while one fits.

#include <cstdint>
#include <filesystem>
#include <optional>

// The smallest room left under the limits that are set (none set: the system's available memory).
// Unknown (no limit readable) gives the largest value.
uint64_t MemoryRoomLeft();

// The address space this process has mapped now (thread stacks and allocator reserves included).
uint64_t AddressSpaceInUse();

// The memory this process holds now (VmRSS), the most it has held (VmHWM) and the most address space
// it has mapped (VmPeak).
struct MemoryPeaks {
    uint64_t residentNow = 0, residentPeak = 0, addressSpacePeak = 0;
};
MemoryPeaks MemoryPeaksOfProcess();

// True when an address-space limit (RLIMIT_AS) is set.
bool AddressSpaceLimited();

// The room a control group's memory files leave: `limitFile` ("max" is no limit) less `usageFile`.
// Nothing when either cannot be read or the group has no limit. (Read from the process's own group
// by MemoryRoomLeft; a parameter so a test may point it at files of its own.)
std::optional<uint64_t> ControlGroupRoom(const std::filesystem::path& limitFile,
                                         const std::filesystem::path& usageFile);
