#pragma once
// Writing a file so that nothing half-written is ever left under its name: the bytes go to a
// staged file in the same folder (staged_file.h), which is renamed over the target when complete.

#include <filesystem>
#include <functional>
#include <string>
#include <cstdio>

class StagedFile;

// Calls write(FILE*) on a temporary file beside `target`; when it returns true and the file was
// flushed and closed without error, renames it to `target`. Otherwise removes the temporary and
// leaves any existing `target` untouched. Returns true on success. On failure `failure` (when given)
// holds the cause in the system's words ("No space left on device", "Permission denied"); a target
// this user may not write is refused before write() is called (staged_file.h).
// A writer that must do more around the rename (write a record of the finished file first) passes
// `putInPlace`, which is called with the complete staged file in place of its Commit and returns
// whether the file is in place; its failure is its own to tell, and `failure` stays empty.
bool WriteFileAtomically(const std::filesystem::path& target, const std::function<bool(std::FILE*)>& write,
                         std::string* failure = nullptr,
                         const std::function<bool(StagedFile& staged)>& putInPlace = {});

// Same, for bytes already in memory.
bool WriteBytesAtomically(const std::filesystem::path& target, const void* bytes, size_t size,
                          std::string* failure = nullptr);

// Flushes and closes `file`, a write that `ok` says has gone well so far. False when the write or
// the flush or close failed, with the first error the system reported in `error` (0 when it gave
// none): a full disk often shows only at the flush.
bool CloseWrittenFile(std::FILE* file, bool ok, int& error);

// Appends the whole of `source` to `out` (the file being written by one of the above); false when
// `source` cannot be opened or read or `out` cannot take the bytes.
bool AppendFile(const std::filesystem::path& source, std::FILE* out);
