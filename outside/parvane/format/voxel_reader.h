#pragma once
// Reading the voxel bytes of an image file into a new buffer, in native byte order.

#include <cstddef>
#include <cstdint>
#include <string>

namespace parvane {

// Reads `bytes` bytes that start `offset` bytes into `path` (gzip-compressed or plain, told by the
// file's first two bytes) into a new malloc'd buffer, which the caller frees with free(). When
// `swapsize` > 1 and `swap` is set, every `swapsize`-byte unit is reversed. Returns null, with
// nothing left allocated and the reason in `problem`, when the file is shorter than offset + bytes,
// its gzip stream is damaged or it cannot be read.
//
// The size a header claims is not trusted with memory: a plain file's length is compared with it
// before anything is allocated, and a gzip stream (whose length is known only once inflated) is
// read into a buffer that grows as the stream delivers, so a short stream stops early.
void* ReadVoxelBytes(const std::string& path, int64_t offset, size_t bytes, int swapsize, bool swap,
                     std::string& problem);

// zlib's error text for a file without the "<path>: " zlib puts before it.
std::string ZlibMessageWithoutPath(const std::string& message, const std::string& path);

}  // namespace parvane
