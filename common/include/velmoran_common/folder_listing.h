#pragma once
// Folder listings sorted by name, case-insensitively, as Windows lists them. Scanners use these
// and never depend on the order the file system returns.

#include <filesystem>
#include <vector>

enum class ListingKind { Files, Folders, All };

// Entries directly inside `folder`, sorted by name case-insensitively (ties by exact name).
// A missing or unreadable folder gives an empty list.
std::vector<std::filesystem::path> ListFolderSorted(const std::filesystem::path& folder,
                                                    ListingKind kind = ListingKind::All);

// Case-insensitive (ASCII) ordering of two names, as the listing uses.
bool NameLessCaseInsensitive(const std::string& a, const std::string& b);
