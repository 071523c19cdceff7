/*
 * Drops a leading UTF-8 byte order mark from text held in memory, read from a stream or loaded
 * whole from a file.
 */
#include "velmoran_common/text_file.h"

#include "velmoran_common/regular_file.h"

std::string_view WithoutByteOrderMark(std::string_view text) {
    if (text.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) text.remove_prefix(kUtf8ByteOrderMark.size());
    return text;
}

void SkipByteOrderMark(std::istream& in) {
    const std::istream::pos_type start = in.tellg();
    char head[kUtf8ByteOrderMark.size()];
    in.read(head, static_cast<std::streamsize>(sizeof head));
    if (in.gcount() == static_cast<std::streamsize>(sizeof head) && std::string_view(head, sizeof head) == kUtf8ByteOrderMark)
        return;
    // Fewer bytes than the mark set failbit, and seekg does nothing while that is set, so the
    // state is cleared before going back.
    in.clear();
    in.seekg(start);
}

bool ReadTextFile(const std::filesystem::path& path, std::string& text, std::string& reason) {
    std::string bytes;
    if (!ReadRegularFile(path, bytes, reason)) return false;
    if (WithoutByteOrderMark(bytes).size() != bytes.size()) bytes.erase(0, kUtf8ByteOrderMark.size());
    text = std::move(bytes);
    return true;
}
