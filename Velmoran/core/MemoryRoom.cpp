/*
 * Estimates how many more bytes the process may take by reading the kernel's limits and usage
 * figures from /proc, the control group files and getrlimit. Each source gives its own room, and
 * MemoryRoomLeft takes the smallest. A source that is unreadable or sets no limit gives the
 * largest 64-bit value, so it drops out of that minimum. Nothing is cached, so each call reflects
 * the moment it is made.
 */
#include "core/MemoryRoom.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr uint64_t kUnknown = std::numeric_limits<uint64_t>::max();
// cgroup v1 writes "no limit" as the largest page-aligned 63-bit number; no machine has that much.
constexpr uint64_t kNoGroupLimit = uint64_t{1} << 62;

// Takes the first word of the file. A missing file, the word "max" and text that is no number or
// too large (stoull throws) all give nothing.
std::optional<uint64_t> NumberIn(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string word;
    if (!(in >> word) || word == "max") return std::nullopt;
    try {
        return std::stoull(word);
    } catch (...) {
        return std::nullopt;
    }
}

// Stops at 0 where unsigned subtraction would wrap to a huge room: 4 less 6 gives 0. Usage can
// exceed a limit that was lowered later.
uint64_t Less(uint64_t total, uint64_t used) { return total > used ? total - used : 0; }

// The system's available memory (MemAvailable of /proc/meminfo).
uint64_t AvailableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kilobytes = 0;
    std::string unit;
    // Reads key, number and unit together; a value of 2048 kB returns 2097152 bytes.
    while (meminfo >> key >> kilobytes >> unit)
        if (key == "MemAvailable:") return kilobytes * 1024;
    return kUnknown;
}

// Uses the soft limit, the one the kernel enforces on allocations.
uint64_t AddressSpaceRoom() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnknown;
    return Less(limit.rlim_cur, AddressSpaceInUse());
}

// The room of this process's control group and of each group above it, the smallest.
uint64_t GroupRoom() {
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    uint64_t room = kUnknown;
    // The group's folder and those above it, up to the mount (inside a cgroup namespace the mount
    // itself may be the group's folder).
    const auto tryGroup = [&room](const std::filesystem::path& mount, const std::string& path, const char* limit,
                                  const char* usage) {
        // For /a/b the folders tried are a/b, a and the mount itself. relative_path drops the
        // leading slash; with it, joining to `mount` would discard the mount.
        for (std::filesystem::path folder = std::filesystem::path(path).relative_path();;
             folder = folder.parent_path()) {
            if (const auto left = ControlGroupRoom(mount / folder / limit, mount / folder / usage))
                room = std::min(room, *left);
            // Tested after the attempt, so that the mount is tried before the loop ends.
            if (folder.empty()) break;
        }
    };
    while (std::getline(groups, line)) {
        // A v2 line such as "0::/user.slice" has no controllers between its colons; a v1 line such
        // as "5:cpu,memory:/x" lists them. Only the first two colons split, so the path may hold
        // more.
        const size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            tryGroup("/sys/fs/cgroup", path, "memory.max", "memory.current");  // v2
        } else {
            std::stringstream list(controllers);
            std::string controller;
            while (std::getline(list, controller, ','))
                if (controller == "memory")
                    tryGroup("/sys/fs/cgroup/memory", path, "memory.limit_in_bytes", "memory.usage_in_bytes");  // v1
        }
    }
    return room;
}

}  // namespace

uint64_t AddressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    // An unreadable count gives 0, and AddressSpaceRoom then reports the whole limit.
    if (!(statm >> pages)) return 0;
    // The first field of statm counts pages: 1000 pages of 4096 bytes are 4096000 bytes.
    return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

MemoryPeaks MemoryPeaksOfProcess() {
    std::ifstream status("/proc/self/status");
    MemoryPeaks memory;
    std::string key;
    while (status >> key) {
        uint64_t kilobytes = 0;
        if (key == "VmRSS:" && status >> kilobytes) memory.residentNow = kilobytes * 1024;
        else if (key == "VmHWM:" && status >> kilobytes) memory.residentPeak = kilobytes * 1024;
        else if (key == "VmPeak:" && status >> kilobytes) memory.addressSpacePeak = kilobytes * 1024;
        // Drops the rest of the line, so that further words of a value are not read as keys.
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return memory;
}

bool AddressSpaceLimited() {
    struct rlimit limit {};
    return ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

std::optional<uint64_t> ControlGroupRoom(const std::filesystem::path& limitFile,
                                         const std::filesystem::path& usageFile) {
    // The two files are read one after the other, so the result is a snapshot and not an exact
    // balance.
    const std::optional<uint64_t> limit = NumberIn(limitFile);
    if (!limit || *limit >= kNoGroupLimit) return std::nullopt;
    const std::optional<uint64_t> usage = NumberIn(usageFile);
    if (!usage) return std::nullopt;
    return Less(*limit, *usage);
}

uint64_t MemoryRoomLeft() { return std::min({AddressSpaceRoom(), GroupRoom(), AvailableMemory()}); }
