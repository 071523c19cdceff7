#pragma once
// The text of a table a person writes with any editor. Windows editors often begin a UTF-8 file
// with a byte-order mark (EF BB BF), which is no part of the text: every reader of a text table
// leaves it out, so such a table reads as the same table without it.

#include <filesystem>
#include <istream>
#include <string>
#include <string_view>

inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// `text` without a UTF-8 byte-order mark at its start.
std::string_view WithoutByteOrderMark(std::string_view text);

// Passes over a UTF-8 byte-order mark at the current place of `in` (the start of a text file);
// leaves the stream where it was when none is there. `in` must be able to seek (a file's stream).
void SkipByteOrderMark(std::istream& in);

// The text of the regular file `path` (regular_file.h) without its byte-order mark; false with
// `reason` when it is refused or cannot be read.
bool ReadTextFile(const std::filesystem::path& path, std::string& text, std::string& reason);
