#pragma once
// Writing a file so that nothing half-written is ever left under its name: the bytes go to a
// temporary file in the same folder, which is renamed over the target when complete.

#include <filesystem>
#include <functional>
#include <string>
#include <cstdio>

// Calls write(FILE*) on a temporary file beside `target`; when it returns true and the file was
// flushed and closed without error, renames it to `target`. Otherwise removes the temporary and
// leaves any existing `target` untouched. Returns true on success.
bool WriteFileAtomically(const std::filesystem::path& target, const std::function<bool(std::FILE*)>& write);

// Same, for bytes already in memory.
bool WriteBytesAtomically(const std::filesystem::path& target, const void* bytes, size_t size);
