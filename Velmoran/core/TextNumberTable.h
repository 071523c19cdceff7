#pragma once
// The number table of a text file a person hands to the network dialog's "Vectxt->Excel": rows x
// columns numbers stored column after column (the first `rows` numbers are column 0 from top to
// bottom, the next column 1, ...), separated by any white space. Numbers are read one after another
// as a C "%f" scan reads them in the "C" locale (decimal or exponent form, an optional sign, "inf" and
// "nan"), whatever the program's locale. The first text that is no number, or the end of the file,
// ends the reading: every later cell repeats the last number read, and cells before any number
// was read hold 0.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The largest table a worksheet holds.
inline constexpr int kTextTableMaxRows = 1048576;
inline constexpr int kTextTableMaxColumns = 16384;

// The table of `text` as rows x columns floats held row after row (values[r * columns + c]). rows
// and columns must be at least 1 (the caller checks them against the worksheet's limits).
std::vector<float> ParseColumnMajorNumbers(std::string_view text, int rows, int columns);

// Reads the file whole and parses it. False when the file cannot be read.
bool ReadColumnMajorNumbers(const std::filesystem::path& path, int rows, int columns, std::vector<float>& values);
