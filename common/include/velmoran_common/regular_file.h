#pragma once
// Opening a file for reading only when it is a regular file. A FIFO, a socket, a folder or a
// device put where a file belongs (a named pipe in place of a motion table, a link to /dev/zero)
// would make a read wait for a writer that never comes or never end: such a path is refused with
// "it is not a file", as the image reader refuses it. The check is made on the opened descriptor
// (open without waiting, then fstat), so nothing can swap the file between the check and the read.

#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>

// The reason a path that is no regular file is refused.
inline constexpr const char* kNotAFileReason = "it is not a file";

// A descriptor open for reading on the regular file `path` (close-on-exec, blocking reads), or -1
// with `reason`: kNotAFileReason for anything that is no regular file, otherwise the system's words
// ("No such file or directory", "Permission denied"; a broken link names its target).
int OpenRegularFileForReading(const std::filesystem::path& path, std::string& reason);

// True when `path` opens for reading as OpenRegularFileForReading opens it (a check that never
// waits on a FIFO, for a caller that reads the file later by a reader of its own).
bool IsReadableRegularFile(const std::filesystem::path& path);

// Reads the regular file `path` whole into `bytes`; false with `reason` (as above, or the system's
// reason for a failed read) otherwise, `bytes` then left as it was.
bool ReadRegularFile(const std::filesystem::path& path, std::string& bytes, std::string& reason);

// An input stream on a regular file, opened by OpenRegularFileForReading: reads, seeks and gcount
// as std::ifstream in binary mode. Before Open, and after a refused Open, every read fails.
class RegularFileStream : public std::istream {
public:
    RegularFileStream();
    ~RegularFileStream() override;
    RegularFileStream(const RegularFileStream&) = delete;
    RegularFileStream& operator=(const RegularFileStream&) = delete;

    // Opens `path` (closing the file open before); false with `reason` when it is refused.
    bool Open(const std::filesystem::path& path, std::string& reason);
    bool IsOpen() const { return m_buffer != nullptr; }
    // The file's length in bytes when it was opened.
    uint64_t Size() const { return m_size; }
    void Close();

private:
    std::unique_ptr<std::streambuf> m_buffer;
    uint64_t m_size = 0;
};
