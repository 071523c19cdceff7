#pragma once
// A count with its noun in the number the count takes: "1 volume", "3 volumes", "0 volumes".
// Messages give counts read from files and settings, which may well be 1.

#include <cstdint>
#include <string>
#include <string_view>

inline std::string Counted(int64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// The noun's plural made by adding "s" ("volume" -> "volumes").
inline std::string Counted(int64_t count, std::string_view one) {
    return Counted(count, one, std::string(one) + "s");
}
