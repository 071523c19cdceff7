#pragma once
// Path and text helpers: UTF-8 / UTF-16 conversion and the "insert a prefix letter into the file
// name" rule of the processing outputs.

#include <string>

// Position just after the last path separator ('/' or '\\'), or 0 when there is none.
size_t FileNameStart(const std::u16string& path);
size_t FileNameStart(const std::string& path);

// "C:\data\a.nii" + 'D' -> "C:\data\Da.nii"; "/data/a.nii" + 'D' -> "/data/Da.nii".
std::u16string InsertPrefixAfterLastSeparator(const std::u16string& path, char16_t prefix);
std::string InsertPrefixAfterLastSeparator(const std::string& path, char prefix);

// Path bytes <-> UTF-16 names. A byte that is not part of valid UTF-8 (a name written by a system
// with another encoding, "img\xe9.nii") becomes the lone surrogate U+DC80..U+DCFF and back, so
// Utf16ToUtf8(Utf8ToUtf16(bytes)) == bytes for any bytes.
std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);
std::string Utf16ToUtf8(const char16_t* text, int length);

// True when a name typed by a person can be used as one path component: not empty, no separator,
// not "." or "..", no NUL.
bool IsSafeFileNameComponent(const std::string& name);
