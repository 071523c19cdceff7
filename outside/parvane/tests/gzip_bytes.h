#pragma once
// Compressed test files: bytes as one gzip member, as `gzip` writes them.

#include <zlib.h>

#include <cstddef>
#include <vector>

namespace parvane_test {

// `size` bytes as one gzip member at deflate `level`. With `flushAfter` > 0 the compressor is
// flushed after that many input bytes, so the compressed form of the rest starts at a byte
// boundary, at *restStartsAt.
inline std::vector<char> GzipMember(const char* bytes, size_t size, int level, size_t flushAfter = 0,
                                    size_t* restStartsAt = nullptr) {
    std::vector<char> out(compressBound(static_cast<uLong>(size)) + 64);
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);  // gzip wrapper
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (flushAfter > 0) {
        z.avail_in = static_cast<uInt>(flushAfter);
        deflate(&z, Z_FULL_FLUSH);
        if (restStartsAt != nullptr) *restStartsAt = z.total_out;
    }
    z.avail_in = static_cast<uInt>(size - flushAfter);
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace parvane_test
