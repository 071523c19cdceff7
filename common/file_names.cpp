/*
 * Handles file names as text: it finds where the last component starts, inserts a prefix letter
 * there, and converts between byte strings and UTF-16. The two conversions are a pair: bytes that
 * Utf8ToUtf16 cannot decode are escaped as lone low surrogates, which Utf16ToUtf8 turns back into
 * the same bytes. A change to the escape range or to the validity checks must therefore be made
 * with both directions in mind.
 */
#include "velmoran_common/file_names.h"

template <typename Str>
static size_t NameStart(const Str& path) {
    size_t pos = path.find_last_of(typename Str::value_type('/'));
    size_t back = path.find_last_of(typename Str::value_type('\\'));
    // The later of the two separators wins. In "C:\data/a.nii" the slash is at 7 and the last
    // backslash at 2, so the name starts at 8.
    if (pos == Str::npos || (back != Str::npos && back > pos)) pos = back;
    return pos == Str::npos ? 0 : pos + 1;
}

size_t FileNameStart(const std::u16string& path) { return NameStart(path); }
size_t FileNameStart(const std::string& path) { return NameStart(path); }

// A path ending in a separator has an empty name, so the prefix is appended at the end.
std::u16string InsertPrefixAfterLastSeparator(const std::u16string& path, char16_t prefix) {
    std::u16string out = path;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(FileNameStart(path)), prefix);
    return out;
}

std::string InsertPrefixAfterLastSeparator(const std::string& path, char prefix) {
    std::string out = path;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(FileNameStart(path)), prefix);
    return out;
}

// A byte that is not part of a valid UTF-8 sequence stands for itself as the lone low surrogate
// U+DC80..U+DCFF, which no valid UTF-8 text decodes to; Utf16ToUtf8 gives the byte back. So a
// file name in another encoding ("img\xe9.nii") survives the record's UTF-16 names unchanged.
constexpr char16_t kEscapedByteBase = 0xDC00;

std::u16string Utf8ToUtf16(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        char32_t cp;
        size_t extra;
        if (c < 0x80) { cp = c; extra = 0; }
        else if ((c >> 5) == 0x6) { cp = c & 0x1F; extra = 1; }
        else if ((c >> 4) == 0xE) { cp = c & 0x0F; extra = 2; }
        else if ((c >> 3) == 0x1E) { cp = c & 0x07; extra = 3; }
        else { out.push_back(static_cast<char16_t>(kEscapedByteBase + c)); ++i; continue; }
        // A sequence cut off by the end of the text fails here, before the loop could read past
        // it.
        bool ok = i + extra < text.size();
        for (size_t k = 1; ok && k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc >> 6) != 0x2) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are no valid UTF-8 either.
        static constexpr char32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
        // The smallest value for each length catches overlong forms: C0 AF decodes to 0x2F, below
        // 0x80, so both bytes are escaped instead of becoming "/".
        if (ok && (cp < kSmallest[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)) ok = false;
        // Only the lead byte is consumed, so the bytes after it are examined afresh. In
        // "img\xe9.nii", E9 announces two more bytes but "." is no continuation: E9 becomes U+DCE9
        // and "." is read normally.
        if (!ok) { out.push_back(static_cast<char16_t>(kEscapedByteBase + c)); ++i; continue; }
        i += extra + 1;
        if (cp >= 0x10000) {
            // Example: U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and whose lower ten
            // bits 0x200 give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf16ToUtf8(const char16_t* text, int length) {
    std::string out;
    if (text == nullptr || length <= 0) return out;
    out.reserve(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) {
        char32_t cp = text[i];
        // Pairs are tested before escaped bytes, because the low half of a real pair can itself
        // lie in DC80..DCFF.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= kEscapedByteBase + 0x80 && cp <= kEscapedByteBase + 0xFF) {
            out.push_back(static_cast<char>(cp - kEscapedByteBase));  // a byte kept as it was
            continue;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::string Utf16ToUtf8(const std::u16string& text) {
    return Utf16ToUtf8(text.data(), static_cast<int>(text.size()));
}

bool IsSafeFileNameComponent(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0') return false;
    return true;
}
