#include "core/FileStamp.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

bool ReadFileStamp(const std::filesystem::path& file, uint64_t& bytes, std::string& written) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    bytes = static_cast<uint64_t>(status.st_size);
    char text[48];
    std::snprintf(text, sizeof text, "%lld.%09ld", static_cast<long long>(status.st_mtim.tv_sec),
                  static_cast<long>(status.st_mtim.tv_nsec));
    written = text;
    return true;
}

bool ModifiedJustAfter(const std::filesystem::path& file, const std::filesystem::path& after) {
    struct stat status {};
    if (::stat(after.c_str(), &status) != 0) return false;
    timespec times[2] = {{0, UTIME_OMIT}, status.st_mtim};
    if (++times[1].tv_nsec == 1000000000L) {
        times[1].tv_nsec = 0;
        ++times[1].tv_sec;
    }
    return ::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0;
}

bool ParseRecordedCount(const std::string& text, uint64_t& value) {
    if (text.empty() || text.size() > 19) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}
