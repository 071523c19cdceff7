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
// its gzip stream is damaged or it cannot be read; `memoryRanOut` then says whether it was memory
// that could not be had for the voxels rather than a fault of the file.
//
// The size a header claims is not trusted with memory: a plain file's length is compared with it
// before anything is allocated. A gzip file whose one member records the length the header asks
// for, within deflate's largest ratio of the file's size, is inflated whole with libdeflate when
// the compressed file and the image fit under WholeGzipLimit(); every other gzip file (too large,
// several members, damaged or cut short) is followed as a stream with zlib into a buffer that
// grows as the stream delivers, so a short stream stops early. Both ways give the same bytes, and
// the refusals are the stream's.
//
// The reasons speak of the file read as "the file" when `path` is the file being read (a .nii), and
// by its name ("its image file x.img") when `path` is the image file of a header pair, so that a
// refusal of x.hdr names the file at fault.
enum class VoxelFile { TheFileRead, ImageFileOfAPair };
void* ReadVoxelBytes(const std::string& path, VoxelFile which, int64_t offset, size_t bytes, int swapsize,
                     bool swap, std::string& problem, bool& memoryRanOut);

// The most memory (compressed file plus header and voxels) a gzip file may take to be inflated
// whole: the last SetWholeGzipLimit, or by default what the system reports available.
uint64_t WholeGzipLimit();
// Sets that limit in bytes for the whole process (1 streams every gzip file); 0 restores the default.
void SetWholeGzipLimit(uint64_t bytes);

// zlib's error text for a file without the "<path>: " zlib puts before it.
std::string ZlibMessageWithoutPath(const std::string& message, const std::string& path);

}  // namespace parvane
