#pragma once
// The numbered files of a folder, as the workbook collectors take them: every file's number is read
// from the three characters before its last five (a dot and four extension letters, as in
// "CCoef017.xlsx" -> 17), the way the C library's atoi reads them (leading blanks and a sign
// accepted, up to the first non-digit; no leading digit gives 0); the extension itself is not
// checked. The files come in ascending order of number, files of one number in name order.

#include "core/StudyFolders.h"

#include <filesystem>
#include <string>
#include <vector>

// The number of a file name (0 for names shorter than 8 characters).
int32_t NumberedFileNumber(const std::string& name);

// Entries 0 .. count - 1: slot 2 the file's path, nNumber its number; folders are not listed, nor
// the files named in `excluded` (the collections the collectors write into the same folder).
FileTable ListNumberedFiles(const std::filesystem::path& folder, const std::vector<std::string>& excluded = {});
