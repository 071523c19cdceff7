#pragma once
// A study folder holds one folder per subject; each subject folder holds the subject's images under
// fixed name prefixes or a series of numbered volumes. These scanners turn such folders into tables.
//
// Folders are listed by name, case-insensitively (common/folder_listing), never in the order the
// file system returns. Tables grow with what they find and keep paths of any length. Each call
// returns a fresh table, so a slot that nothing in this folder matched is empty, never a leftover of
// an earlier folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// One subject folder: its full path and its subject number, the sort key.
struct FOLDERINFOPAR {
    std::filesystem::path folderPath;
    int32_t nNumber = 0;
};

// One entry of a file table: six path slots (an empty path is an unused slot) and the number taken
// from the file name by the scanners that sort. Slot 2 holds listed files; the other slots hold
// single named files at fixed entries.
struct FILEINFOPAR {
    std::filesystem::path slotPath[6];
    int32_t nNumber = 0;
};

// A scanner's table with its count: the entries filled, or for FindSubjectImages the number of
// matching files met. Fixed slots may lie in entries at and beyond the count.
struct FileTable {
    std::vector<FILEINFOPAR> entries;
    int count = 0;
};

// Reads a decimal number as the C library's atoi does: leading blanks, an optional sign, then
// digits up to the first non-digit; no digits give 0. Saturates at the int32 range.
int32_t ReadLeadingNumber(const std::string& text);

// The subject number of a folder path: the number read from the characters after the last
// lowercase "b" of the whole path (Sub12 -> 12, Sub07_rest -> 7, Subject12 -> 0); a path without a
// lowercase "b" is read whole. An uppercase "B" does not count.
int32_t SubjectNumberOf(const std::string& path);

// The subfolders of `studyFolder` ordered by subject number (exchange sort: equal numbers are never
// exchanged with each other directly). A missing folder gives an empty list.
std::vector<FOLDERINFOPAR> ListSubjectFolders(const std::filesystem::path& studyFolder);

// The images of one subject folder by their first three characters, case-sensitively, into entry 0:
// "WAA" (AAL labels) slot 0, "WBA" (Brodmann labels) slot 1, "W4D" (4D series) slot 2. A later
// match of the same prefix replaces an earlier one. The count is the number of matching files.
FileTable FindSubjectImages(const std::filesystem::path& subjectFolder);

// The atlas images and numbered volumes of one folder. Names beginning "aal" go to slot 1 of entry
// 1, "WBA" to slot 1 of entry 0, "WAA" to slot 1 of entry 2; every other file is a volume listed in
// slot 2 with its number: the digits of the three characters after a "_" eight places from the end
// of the name (rest_012.nii -> 12), else the digits of the whole name for the first volume and of
// the name without its four-character extension for the others. A volume whose number equals the
// previous listed one is skipped (the ".img" of a ".hdr"/".img" pair). The volumes are then sorted
// by number; the atlas slots stay in the first three entries, which always exist.
FileTable ListFolderVolumes(const std::filesystem::path& folder);

// Every file of a folder whose name without its four-character extension reads as a number
// (12.nii -> 12, s12.nii -> 0), listed in slot 2, skipping one whose number equals the previous
// listed one, then sorted by number.
FileTable ListNumberedVolumes(const std::filesystem::path& folder);
