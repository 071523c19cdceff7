#pragma once
// The readers under test take file names, so each fuzz input is written to files first. They live
// in one private folder per process (libFuzzer's -fork and -jobs runs start several processes),
// made on first use and removed when the process ends.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

inline const std::filesystem::path& ScratchFolder() {
    // Held on the heap and never destroyed: the removal at exit reads it, and a static object's
    // destructor would run before a handler registered while that object was being made.
    static const std::filesystem::path* folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmoran_fuzz_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        auto* made = new std::filesystem::path(pattern);
        std::atexit([] { std::error_code ignored; std::filesystem::remove_all(ScratchFolder(), ignored); });
        return made;
    }();
    return *folder;
}

// Writes `size` bytes to `name` in the scratch folder (replacing what was there) and returns its path.
inline std::filesystem::path WriteScratchFile(const std::string& name, const uint8_t* data, size_t size) {
    const std::filesystem::path path = ScratchFolder() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
    return path;
}
