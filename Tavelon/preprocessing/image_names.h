#pragma once
// An image record's file name (UTF-16 with its length) as a string; empty when it has none.

#include <cstdint>
#include <string>

inline std::u16string NameOf(const char16_t* name, int32_t length) {
    if (name == nullptr || length <= 0) return {};
    return std::u16string(name, static_cast<size_t>(length));
}
