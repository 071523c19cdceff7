#pragma once
// The number table of a text file a person hands to the network dialog's "Vectxt->Excel": rows x
// columns numbers stored column after column (the first `rows` numbers are column 0 from top to
// bottom, the next column 1, ...), separated by any white space. Numbers are read one after another
// as a C "%f" scan reads them in the "C" locale (decimal or exponent form, an optional sign, "inf" and
// "nan"), whatever the program's locale. The table takes the first rows x columns numbers; what
// follows them is not read. A file that ends before the table is full, or text that is no number
// among the table's numbers, is refused: no cell is ever filled with a number the file does not
// hold there. A UTF-8 byte-order mark at the start of the text (a Windows editor writes one) is no
// part of the table.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The largest table a worksheet holds.
inline constexpr int kTextTableMaxRows = 1048576;
inline constexpr int kTextTableMaxColumns = 16384;

// The table of `text` as rows x columns floats held row after row (values[r * columns + c]). rows
// and columns must be at least 1 (the caller checks them against the worksheet's limits). False,
// with `error` saying how many numbers were read against how many the table needs, or where the
// first text that is no number stands (line and character, counted from 1), when the text does
// not fill the table; `values` is then left as it was.
bool ParseColumnMajorNumbers(std::string_view text, int rows, int columns, std::vector<float>& values,
                             std::string& error);

// Reads the file whole and parses it. False when the file cannot be read (error empty, `unreadable`
// naming the file and saying why in the system's words, or "it is not a file" for a FIFO, folder or
// device, which is never waited on: "/d/t.txt: it is not a file") or does not fill the table (error
// says why).
bool ReadColumnMajorNumbers(const std::filesystem::path& path, int rows, int columns, std::vector<float>& values,
                            std::string& error, std::string& unreadable);
