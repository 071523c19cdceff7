/*
 * Cuts a file into three consecutive byte ranges, joins three such parts again, and derives the
 * joined file's name from the first part's. Both directions write through WriteFileAtomically and
 * report failure as false. The naming functions work on the text alone and give an empty string
 * when the name does not fit their pattern.
 */
#include "parvane/file_parts.h"

#include "velmoran_common/atomic_file.h"
#include "velmoran_common/file_names.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace parvane {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Copies `size` bytes of `from` into a new file `path`, atomically.
bool CopyRange(std::FILE* from, uint64_t size, const std::string& path, std::vector<char>& buffer) {
    // Reads on from the current position of `from`, which is left just after the range for the
    // next call. A short read fails the copy.
    return WriteFileAtomically(path, [&](std::FILE* to) {
        uint64_t left = size;
        while (left > 0) {
            size_t want = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
            if (std::fread(buffer.data(), 1, want, from) != want) return false;
            if (std::fwrite(buffer.data(), 1, want, to) != want) return false;
            left -= want;
        }
        return true;
    });
}

}  // namespace

bool JoinFileParts(const std::string& part1, const std::string& part2, const std::string& part3,
                   const std::string& target) {
    std::error_code ec;
    for (const std::string* part : {&part1, &part2, &part3})
        if (!std::filesystem::is_regular_file(*part, ec)) return false;
    return WriteFileAtomically(target, [&](std::FILE* to) {
        return AppendFile(part1, to) && AppendFile(part2, to) && AppendFile(part3, to);
    });
}

bool SplitFileIntoParts(const std::string& source, const std::string& part1, const std::string& part2,
                        const std::string& part3) {
    std::error_code ec;
    uint64_t size = std::filesystem::file_size(source, ec);
    if (ec) return false;
    File from(std::fopen(source.c_str(), "rb"));
    if (!from) return false;
    // Rounded up, so the last part takes the shortfall: 10 bytes split into 4, 4 and 2. The min
    // below covers tiny files: 1 byte gives 1, 0 and 0.
    const uint64_t first = (size + 2) / 3;
    const uint64_t second = std::min(first, size - first);
    std::vector<char> buffer(1 << 20);
    // The parts must be written in this order, as they share one read position. A failure stops
    // the chain but leaves the parts already written.
    return CopyRange(from.get(), first, part1, buffer) && CopyRange(from.get(), second, part2, buffer) &&
           CopyRange(from.get(), size - first - second, part3, buffer);
}

std::string JoinedImageName(const std::string& part1) {
    // Matched with its case: "subMas1.nii" becomes "subMask.nii".
    const std::string tail = "Mas1.nii";
    if (part1.size() <= tail.size() || part1.compare(part1.size() - tail.size(), tail.size(), tail) != 0)
        return {};
    if (part1.size() - tail.size() < FileNameStart(part1)) return {};
    return part1.substr(0, part1.size() - tail.size()) + "Mask.nii";
}

std::string JoinedFileName(const std::string& part1) {
    const size_t nameStart = FileNameStart(part1);
    size_t dot = part1.rfind('.');
    if (dot == std::string::npos || dot < nameStart) dot = part1.size();
    // Testing dot == nameStart first keeps dot - 1 from going below 0 on an empty name.
    // "scan1.dat" gives "scan.dat", but "1.dat" gives nothing because no name would remain.
    if (dot == nameStart || part1[dot - 1] != '1' || dot - 1 == nameStart) return {};
    return part1.substr(0, dot - 1) + part1.substr(dot);
}

}  // namespace parvane
