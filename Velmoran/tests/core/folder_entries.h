#pragma once
// Every entry below a folder, for tests that show what a run moved or left.

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

// Every entry below `folder` (links not followed), by its path below it, with the file's content
// ("<folder>" for a folder, "-> target" for a link, "<other>" for a pipe or anything else).
inline std::map<std::string, std::string> EntriesBelow(const std::filesystem::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string below = std::filesystem::relative(entry.path(), folder).string();
        if (entry.is_symlink()) entries[below] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        else if (entry.is_directory()) entries[below] = "<folder>";
        else if (!entry.is_regular_file()) entries[below] = "<other>";
        else entries[below] = (std::ostringstream() << std::ifstream(entry.path()).rdbuf()).str();
    }
    return entries;
}
