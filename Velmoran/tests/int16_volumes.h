#pragma once
// Small int16 one-file volumes for the tests of the jobs that read a folder of volumes as a series.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

// An int16 one-file image of nx x 2 x 2 voxels, each `value`.
inline void WriteInt16Volume(const std::filesystem::path& path, int nx, int16_t value) {
    char header[352] = {};
    const auto put16 = [&header](int at, int v) { std::memcpy(header + at, &v, 2); };
    const int32_t size = 348;
    std::memcpy(header, &size, 4);
    put16(40, 3), put16(42, nx), put16(44, 2), put16(46, 2), put16(48, 1), put16(70, 4), put16(72, 16);
    const float one = 1.0f, offset = 352.0f;
    for (int d = 0; d < 4; ++d) std::memcpy(header + 76 + 4 * d, &one, 4);
    std::memcpy(header + 108, &offset, 4);
    std::memcpy(header + 344, "n+1", 4);
    std::ofstream out(path, std::ios::binary);
    out.write(header, sizeof header);
    for (int v = 0; v < nx * 4; ++v) out.write(reinterpret_cast<const char*>(&value), 2);
}
