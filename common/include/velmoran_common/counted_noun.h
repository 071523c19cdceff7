#pragma once
// Counts and lists in messages. A count takes its noun in the number the count takes: "1 volume",
// "3 volumes", "0 volumes" (messages give counts read from files and settings, which may well be 1).
// A list names its first few items and counts the rest, so that a folder of 230 stray files does not
// fill the screen: "a, b, c and 227 more".

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

inline std::string Counted(int64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// The noun's plural made by adding "s" ("volume" -> "volumes").
inline std::string Counted(int64_t count, std::string_view one) {
    return Counted(count, one, std::string(one) + "s");
}

// "a", "a and b", "a, b and c", "a, b, c and d"; past `named` + 1 items, the first `named` and how
// many more: "a, b, c and 2 more" ("and 1 more" would be no shorter than the last name). Empty for
// no items.
inline std::string NamedList(const std::vector<std::string>& items, size_t named = 3) {
    const size_t shown = items.size() > named + 1 ? named : items.size();
    std::string text;
    for (size_t i = 0; i < shown; ++i) text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    if (shown < items.size()) text += " and " + std::to_string(items.size() - shown) + " more";
    return text;
}

// NamedList of the files' own names (the last component of each path).
inline std::string NamedFileList(const std::vector<std::filesystem::path>& files, size_t named = 3) {
    std::vector<std::string> names;
    names.reserve(files.size());
    for (const std::filesystem::path& file : files) names.push_back(file.filename().string());
    return NamedList(names, named);
}
