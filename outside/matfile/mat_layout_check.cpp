#include "mat_layout_check.h"

#include "velmoran_common/regular_file.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Inflated variables larger than this are refused: the program reads small matrices from MAT files.
constexpr size_t kInflatedLimit = size_t{256} << 20;
// Cells and structs hold further arrays; deeper nesting than this is refused.
constexpr int kDepthLimit = 32;

// ---- level 4: records of a 20-byte header (type MOPT, rows, columns, imaginary flag, name length),
// the name, the real part and the imaginary part; no file header ----

bool Level4Fits(const Bytes& bytes) {
    size_t at = 0;
    while (bytes.size() - at >= 20) {
        uint32_t field[5];
        std::memcpy(field, bytes.data() + at, sizeof field);
        if (field[0] > 4999) {  // MOPT read in the wrong byte order: the file is big-endian
            for (uint32_t& f : field) f = __builtin_bswap32(f);
        }
        const uint32_t type = field[0], rows = field[1], columns = field[2], imaginary = field[3], nameLength = field[4];
        const uint32_t machine = type / 1000, zero = type / 100 % 10, precision = type / 10 % 10;
        static constexpr uint64_t kElementBytes[6] = {8, 4, 4, 2, 2, 1};
        if (machine > 1 || zero != 0 || precision > 5 || type % 10 > 2 || imaginary > 1) return false;
        if (rows > INT32_MAX || columns > INT32_MAX || nameLength == 0) return false;
        at += 20;
        if (nameLength > bytes.size() - at) return false;
        at += nameLength;
        const uint64_t left = bytes.size() - at;
        const uint64_t parts = imaginary ? 2 : 1;
        if (rows != 0 && columns > left / rows) return false;
        const uint64_t elements = uint64_t{rows} * columns;
        if (elements > left / (parts * kElementBytes[precision])) return false;
        at += static_cast<size_t>(elements * parts * kElementBytes[precision]);
    }
    return true;
}

// ---- level 5: a 128-byte header, then tagged data elements (type, byte count, data padded to 8
// bytes; a "small" element packs a count of up to 4 in the type's upper half and its data in the
// tag's second word). A matrix element (type 14) holds its flags, dimensions, name and parts as
// elements of its own; a compressed element (type 15) holds a zlib stream of elements ----

constexpr uint32_t kMiInt8 = 1, kMiInt32 = 5, kMiUint32 = 6, kMiMatrix = 14, kMiCompressed = 15;
constexpr uint32_t kSparseClass = 5, kLastNumericClass = 15;

struct Level5Reader {
    bool swap = false;
    uint32_t Word(const unsigned char* p) const {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return swap ? __builtin_bswap32(v) : v;
    }
    bool Elements(const unsigned char* data, size_t size, int depth, bool topLevel) const;
    bool Matrix(const unsigned char* data, size_t size, int depth) const;
    bool Compressed(const unsigned char* data, size_t size, int depth) const;
};

// A sequence of elements filling [data, data + size); at the top level a few trailing bytes are
// tolerated, as matio stops there.
bool Level5Reader::Elements(const unsigned char* data, size_t size, int depth, bool topLevel) const {
    size_t at = 0;
    while (size - at >= 8) {
        uint32_t type = Word(data + at), count = Word(data + at + 4);
        if (type >> 16) {  // small element: all in the 8-byte tag
            at += 8;
            continue;
        }
        at += 8;
        if (count > size - at) return false;
        const unsigned char* body = data + at;
        if (type == kMiMatrix && !Matrix(body, count, depth + 1)) return false;
        if (type == kMiCompressed) {
            if (!topLevel || !Compressed(body, count, depth + 1)) return false;
            at += count;  // compressed elements are not padded
            continue;
        }
        const size_t padded = (static_cast<size_t>(count) + 7) & ~size_t{7};
        at += padded <= size - at ? padded : size - at;
    }
    return topLevel || at == size;
}

// A matrix: its sub-elements must fit, and its dimensions may not claim more elements than its bytes
// could hold (every element of any class takes at least one byte; a sparse matrix stores only its
// non-zeros, so its dimensions are not bounded by its size).
bool Level5Reader::Matrix(const unsigned char* data, size_t size, int depth) const {
    if (depth > kDepthLimit) return false;
    if (size == 0) return true;  // an empty cell element
    if (!Elements(data, size, depth, false)) return false;
    // The first element holds the flags (class in the low byte), the second the dimensions.
    if (size < 16 || (Word(data) >> 16) != 0) return false;
    const uint32_t flagsBytes = Word(data + 4);
    if (flagsBytes < 4 || flagsBytes > size - 8) return false;
    const uint32_t arrayClass = Word(data + 8) & 0xFF;
    // Function handles and opaque objects lay their parts out otherwise; their sizes were checked.
    if (arrayClass == 0 || arrayClass > kLastNumericClass) return true;
    const size_t dimsAt = 8 + ((static_cast<size_t>(flagsBytes) + 7) & ~size_t{7});
    if (size - 8 < dimsAt) return false;
    uint32_t dimsType = Word(data + dimsAt), dimsBytes = Word(data + dimsAt + 4);
    const unsigned char* dims = data + dimsAt + 8;
    if (dimsType >> 16) {  // small element
        dimsBytes = dimsType >> 16;
        dimsType &= 0xFFFF;
        dims = data + dimsAt + 4;
    }
    if ((dimsType != kMiInt32 && dimsType != kMiUint32) || dimsBytes % 4 != 0 || dimsBytes > size - dimsAt - 4) return false;
    // The name follows the dimensions as 8-bit characters (in the tag when at most 4). matio reads
    // no other kind: it would take the name's characters as the next element's tag, and a count
    // found there as the bytes to allocate.
    const size_t nameAt = dimsAt + 8 + (dims == data + dimsAt + 4 ? 0 : (static_cast<size_t>(dimsBytes) + 7) & ~size_t{7});
    if (nameAt > size || size - nameAt < 8) return false;
    const uint32_t nameType = Word(data + nameAt);
    const bool smallName = (nameType >> 16) != 0;
    if ((nameType & 0xFFFF) != kMiInt8 || (smallName && (nameType >> 16) > 4)) return false;
    if (arrayClass == kSparseClass) return true;
    uint64_t elements = 1;
    for (uint32_t d = 0; d < dimsBytes / 4; ++d) {
        const uint64_t extent = static_cast<int32_t>(Word(dims + 4 * d)) < 0 ? UINT64_MAX : Word(dims + 4 * d);
        if (extent == 0) return true;
        if (extent > size || elements > size / extent) return false;
        elements *= extent;
    }
    return elements <= size;
}

// A compressed variable: what its stream inflates to must hold well-formed elements. A stream whose
// checksum alone is wrong still gives all its bytes, which matio reads, so only the bytes count.
bool Level5Reader::Compressed(const unsigned char* data, size_t size, int depth) const {
    Bytes inflated;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_in = const_cast<unsigned char*>(data);
    stream.avail_in = static_cast<uInt>(size);
    int status = Z_OK;
    while (status == Z_OK) {
        if (inflated.size() >= kInflatedLimit) break;
        const size_t before = inflated.size();
        inflated.resize(before + 65536);
        stream.next_out = inflated.data() + before;
        stream.avail_out = 65536;
        status = inflate(&stream, Z_NO_FLUSH);
        inflated.resize(before + 65536 - stream.avail_out);
        if (status == Z_BUF_ERROR && stream.avail_in == 0) break;  // the stream ends early
    }
    inflateEnd(&stream);
    if (inflated.size() >= kInflatedLimit) return false;
    return Elements(inflated.data(), inflated.size(), depth, false);
}

}  // namespace

bool MatFileLayoutFits(const std::filesystem::path& path) {
    // A regular file only: matio's own open would wait on a FIFO.
    std::string read, reason;
    if (!ReadRegularFile(path, read, reason)) return false;
    const Bytes bytes(read.begin(), read.end());
    const bool level5 = bytes.size() >= 128 && ((bytes[126] == 'I' && bytes[127] == 'M') ||
                                                (bytes[126] == 'M' && bytes[127] == 'I'));
    if (!level5) return Level4Fits(bytes);
    Level5Reader reader;
    reader.swap = bytes[126] == 'M';  // written most significant byte first
    const uint16_t version = reader.swap ? static_cast<uint16_t>(bytes[124] << 8 | bytes[125])
                                         : static_cast<uint16_t>(bytes[125] << 8 | bytes[124]);
    if (version == 0x0200) return true;  // level 7.3: HDF5, read by matio through libhdf5
    return reader.Elements(bytes.data() + 128, bytes.size() - 128, 0, true);
}
