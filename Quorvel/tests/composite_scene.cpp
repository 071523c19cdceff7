/*
 * Turns template intensities into byte opacities, gives each region three related colours, and
 * encodes a finished bitmap as a PNG. The colours and the bitmap live in the caller's
 * QZ_3DReconstruct, so the PNG step needs a bitmap already stored there. It packs all pixels in
 * memory with zlib before opening the file, then writes the chunks through two local helpers.
 */
#include "composite_scene.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

std::vector<uint8_t> OpacityFromTemplate(const uint8_t* templ, int64_t count) {
    int64_t histogram[256] = {};
    int64_t brain = 0;
    for (int64_t i = 0; i < count; ++i)
        if (templ[i] > 0) ++histogram[templ[i]], ++brain;
    // Returns the smallest nonzero intensity whose running count reaches the given share of the
    // brain voxels; with 200 such voxels, 0.01 asks for the second darkest.
    auto percentile = [&](double fraction) {
        int64_t seen = 0;
        for (int v = 1; v < 256; ++v)
            if ((seen += histogram[v]) >= fraction * static_cast<double>(brain)) return v;
        return 255;
    };
    // Keeping hi above lo prevents a division by zero when the brain has a single intensity or the
    // template is all zeros.
    const int lo = percentile(0.01), hi = std::max(percentile(0.90), lo + 1);
    std::vector<uint8_t> opacity(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        const int v = templ[i];
        // With lo = 20 and hi = 120, intensity 70 gives t = 0.5 and byte 128; brain voxels at or
        // below lo also become 0.
        const double t = v == 0 ? 0.0 : std::clamp((v - lo) / static_cast<double>(hi - lo), 0.0, 1.0);
        opacity[static_cast<size_t>(i)] = static_cast<uint8_t>(std::lround(255.0 * t));
    }
    return opacity;
}

void FillSceneRegionColors(QZ_3DReconstruct& object) {
    if (!object.pRegionColors) object.pRegionColors = new REGIONCOLORPAR[kRegionColorCount]();
    for (int k = 0; k < kRegionColorCount; ++k) {
        // Hues around the circle; inner colours bright, shells dark.
        const double hue = (k * 0.61803398875) - std::floor(k * 0.61803398875);
        // Three cosines a third of a turn apart: region 0 has hue 0 and so r = 1, g = b = 0.25.
        const float r = static_cast<float>(0.5 + 0.5 * std::cos(2 * M_PI * hue));
        const float g = static_cast<float>(0.5 + 0.5 * std::cos(2 * M_PI * (hue - 1.0 / 3)));
        const float b = static_cast<float>(0.5 + 0.5 * std::cos(2 * M_PI * (hue - 2.0 / 3)));
        object.pRegionColors[k] = REGIONCOLORPAR{{0.1f * r, 0.1f * g, 0.1f * b, 0.001f},
                                                 {0.3f * r, 0.3f * g, 0.3f * b, 0.3f},
                                                 {0.15f * r, 0.15f * g, 0.15f * b, 0.0005f}};
    }
}

namespace {

void PutBigEndian(std::vector<unsigned char>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}

void PutChunk(std::FILE* file, const char* type, const std::vector<unsigned char>& data) {
    std::vector<unsigned char> chunk;
    PutBigEndian(chunk, static_cast<uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The length field counts the data alone, while the checksum covers type and data, hence the
    // skip of the first 4 bytes.
    const uLong crc = crc32(0L, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
    PutBigEndian(chunk, static_cast<uint32_t>(crc));
    std::fwrite(chunk.data(), 1, chunk.size(), file);
}

}  // namespace

bool WriteStoredBitmapPng(const QZ_3DReconstruct& object, const std::string& path) {
    if (!object.pBmpInfoHeader || !object.pDIBBits) return false;
    const int width = object.pBmpInfoHeader->biWidth, height = object.pBmpInfoHeader->biHeight;
    const int rowBytes = DibRowBytes(width);
    // PNG rows run top-down with a filter byte each; the bitmap is bottom-up B, G, R.
    std::vector<unsigned char> raw;
    raw.reserve(static_cast<size_t>(height) * (1 + 3 * static_cast<size_t>(width)));
    for (int row = height - 1; row >= 0; --row) {
        raw.push_back(0);
        // Rows lie rowBytes apart in the bitmap, which can be more than the 3 * width bytes copied
        // from each.
        const unsigned char* bgr = object.pDIBBits + static_cast<size_t>(row) * rowBytes;
        for (int x = 0; x < width; ++x) {
            raw.push_back(bgr[3 * x + 2]);
            raw.push_back(bgr[3 * x + 1]);
            raw.push_back(bgr[3 * x]);
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> packed(packedSize);
    if (compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size())) != Z_OK) return false;
    // compress has replaced the upper bound in packedSize by the real length; without this cut,
    // IDAT would end in unused bytes.
    packed.resize(packedSize);

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::fwrite(signature, 1, 8, file);
    std::vector<unsigned char> header;
    PutBigEndian(header, static_cast<uint32_t>(width));
    PutBigEndian(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no filter choice, no interlace
    PutChunk(file, "IHDR", header);
    PutChunk(file, "IDAT", packed);
    PutChunk(file, "IEND", {});
    return std::fclose(file) == 0;
}
