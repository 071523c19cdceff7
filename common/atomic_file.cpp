#include "velmoran_common/atomic_file.h"

#include <atomic>
#include <unistd.h>

bool WriteFileAtomically(const std::filesystem::path& target, const std::function<bool(std::FILE*)>& write) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temp = target;
    temp += ".part" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    std::FILE* file = std::fopen(temp.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = false;
    try {
        ok = write(file);
    } catch (...) {
        // A writer that throws leaves neither an open file nor a temporary behind.
        std::fclose(file);
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        throw;
    }
    ok = (std::fflush(file) == 0) && ok;
    ok = (std::ferror(file) == 0) && ok;
    ok = (std::fclose(file) == 0) && ok;
    std::error_code ec;
    if (ok) {
        std::filesystem::rename(temp, target, ec);
        ok = !ec;
    }
    if (!ok) std::filesystem::remove(temp, ec);
    return ok;
}

bool WriteBytesAtomically(const std::filesystem::path& target, const void* bytes, size_t size) {
    return WriteFileAtomically(target, [&](std::FILE* f) {
        return size == 0 || std::fwrite(bytes, 1, size, f) == size;
    });
}
