#include "velmoran_common/shown_text.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence at text[at] and its code point; 0 when the byte there
// starts none (a stray continuation byte, an overlong form, a surrogate, a cut sequence).
size_t DecodeUtf8(std::string_view text, size_t at, char32_t& codePoint) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[at + k]); };
    const uint8_t lead = byte(0);
    size_t length = 0;
    char32_t value = 0, least = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(k) & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    codePoint = value;
    return length;
}

// Characters that take no visible place of their own: the C1 controls, spaces other than the
// plain one, joiners and direction marks, the byte-order mark, variation selectors and tags.
bool IsInvisible(char32_t c) {
    return (c >= 0x80 && c <= 0xA0) || c == 0xAD || c == 0x34F || c == 0x61C || c == 0x115F || c == 0x1160 ||
           c == 0x17B4 || c == 0x17B5 || (c >= 0x180B && c <= 0x180E) || (c >= 0x2000 && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0x3164 ||
           (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFFB) ||
           (c >= 0xE0000 && c <= 0xE0FFF);
}

}  // namespace

std::string ShownText(std::string_view text) {
    constexpr size_t kLineWorth = 80;  // characters of the text quoted at most
    std::string shown;
    char written[16];
    size_t characters = 0;
    for (size_t at = 0; at < text.size(); ++characters) {
        if (characters == kLineWorth) return shown + "\xE2\x80\xA6";  // "…"
        char32_t c = 0;
        const size_t length = DecodeUtf8(text, at, c);
        if (length == 0 || c < 0x20 || c == 0x7F) {
            std::snprintf(written, sizeof written, "\\x%02X", static_cast<unsigned>(static_cast<uint8_t>(text[at])));
            shown += written;
            ++at;
        } else if (IsInvisible(c)) {
            std::snprintf(written, sizeof written, "<U+%04X>", static_cast<unsigned>(c));
            shown += written;
            at += length;
        } else {
            shown.append(text.substr(at, length));
            at += length;
        }
    }
    return shown;
}
