#pragma once
// A check of a MAT file's layout before matio reads it. matio takes the sizes a file claims on
// trust: a damaged file whose variable name claims two billion bytes makes it allocate and clear
// gigabytes before it notices the file is short. This check walks every record of the file (levels
// 4 and 5, compressed variables inflated) and confirms that each one fits inside what holds it.
// Level 7.3 files (HDF5) are left to matio.

#include <filesystem>

// True when the file's records all fit (or the file is level 7.3); false for a file whose records
// claim more than it holds, or that cannot be read.
bool MatFileLayoutFits(const std::filesystem::path& path);
