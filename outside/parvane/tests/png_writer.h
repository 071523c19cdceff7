/*
 * WritePng packs all pixels in memory, then writes the signature and three chunks in the order PNG
 * requires; PutChunk frames each chunk and PutBigEndian32 encodes the integers.
 */
#pragma once
// A PNG writer for looking at what a test made (zlib only): 8-bit RGB rows, top row first.

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace parvane_test {

inline void PutBigEndian32(std::vector<unsigned char>& out, uint32_t value) {
    // 0x01020304 is appended as 01 02 03 04, since the cast keeps only the low byte of each shift.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

inline void PutChunk(std::ofstream& file, const char* type, const std::vector<unsigned char>& data) {
    std::vector<unsigned char> chunk;
    // The length counts the data alone, without type or CRC.
    PutBigEndian32(chunk, static_cast<uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The CRC covers type and data, so the 4 length bytes are skipped.
    const uLong crc = crc32(0L, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
    PutBigEndian32(chunk, static_cast<uint32_t>(crc));
    file.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
}

// rgb: width * height * 3 bytes, rows top first.
inline bool WritePng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgb) {
    // Each row gains one filter byte: a 2 x 2 image gives 2 * (1 + 6) = 14 bytes.
    std::vector<unsigned char> raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        raw.insert(raw.end(), rgb.begin() + static_cast<std::ptrdiff_t>(y) * width * 3,
                   rgb.begin() + static_cast<std::ptrdiff_t>(y + 1) * width * 3);
    }
    // Capacity going into compress, actual size coming out, hence the resize below.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> packed(packedSize);
    if (compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size())) != Z_OK) return false;
    packed.resize(packedSize);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const unsigned char signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    file.write(reinterpret_cast<const char*>(signature), 8);
    std::vector<unsigned char> header;
    PutBigEndian32(header, static_cast<uint32_t>(width));
    PutBigEndian32(header, static_cast<uint32_t>(height));
    // Bit depth 8, colour type 2 (RGB), then default compression, filter method and no
    // interlacing.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    PutChunk(file, "IHDR", header);
    PutChunk(file, "IDAT", packed);
    PutChunk(file, "IEND", {});
    // A failed open or write sticks in the stream state, so one test reports either.
    return static_cast<bool>(file);
}

}  // namespace parvane_test
