#pragma once
// Files shipped in three parts: the parts are consecutive byte ranges of the whole file, so joining
// is concatenation in order.

#include <string>

namespace parvane {

// Writes part1 + part2 + part3 to `target` atomically. False (and `target` untouched) when a part is
// missing or unreadable or the write fails.
bool JoinFileParts(const std::string& part1, const std::string& part2, const std::string& part3,
                   const std::string& target);

// Cuts `source` into three consecutive parts of nearly equal size (the first two of size / 3 bytes
// rounded up), each written atomically. False when the source cannot be read or a part not written.
bool SplitFileIntoParts(const std::string& source, const std::string& part1, const std::string& part2,
                        const std::string& part3);

// The joined file's name for the image parts ".../xMas1.nii": ".../xMask.nii"; empty when part1 does
// not end in "Mas1.nii".
std::string JoinedImageName(const std::string& part1);

// The joined file's name for ".../x1.ext": ".../x.ext" (the digit 1 just before the extension of the
// file name is dropped); empty when there is none.
std::string JoinedFileName(const std::string& part1);

}  // namespace parvane
