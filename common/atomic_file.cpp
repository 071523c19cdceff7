#include "velmoran_common/atomic_file.h"

#include "velmoran_common/staged_file.h"

#include <vector>

bool WriteFileAtomically(const std::filesystem::path& target, const std::function<bool(std::FILE*)>& write) {
    StagedFile staged(target);
    std::FILE* file = std::fopen(staged.Path().c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = false;
    try {
        ok = write(file);
    } catch (...) {
        // A writer that throws leaves neither an open file nor a temporary behind (the staged
        // file's destructor removes it).
        std::fclose(file);
        throw;
    }
    ok = (std::fflush(file) == 0) && ok;
    ok = (std::ferror(file) == 0) && ok;
    ok = (std::fclose(file) == 0) && ok;
    return ok && staged.Commit();
}

bool WriteBytesAtomically(const std::filesystem::path& target, const void* bytes, size_t size) {
    return WriteFileAtomically(target, [&](std::FILE* f) {
        return size == 0 || std::fwrite(bytes, 1, size, f) == size;
    });
}

bool AppendFile(const std::filesystem::path& source, std::FILE* out) {
    std::FILE* in = std::fopen(source.c_str(), "rb");
    if (in == nullptr) return false;
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    for (;;) {
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
        if (got > 0 && std::fwrite(buffer.data(), 1, got, out) != got) {
            ok = false;
            break;
        }
        if (got < buffer.size()) {
            ok = std::ferror(in) == 0;
            break;
        }
    }
    std::fclose(in);
    return ok;
}
