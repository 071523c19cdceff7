#pragma once
// Reading the voxel bytes of an image file into a new buffer, in native byte order.

#include <cstddef>
#include <cstdint>
#include <string>

namespace parvane {

// Reads `bytes` bytes that start `offset` bytes into `path` (gzip-compressed or plain, told by the
// file's first two bytes) into a new malloc'd buffer, which the caller frees with free(). When
// `swapsize` > 1 and `swap` is set, every `swapsize`-byte unit is reversed. Returns null, with
// nothing allocated, when the file is shorter than offset + bytes or cannot be read.
void* ReadVoxelBytes(const std::string& path, int64_t offset, size_t bytes, int swapsize, bool swap);

}  // namespace parvane
