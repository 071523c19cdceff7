// The number-table reader of the network dialog's "Vectxt->Excel", on any bytes: the first byte gives
// the rows (1..256), the second the columns (1..16), the rest is the text file. The file must read
// as exactly rows x columns values or be refused with a reason, the same as the text parsed in memory.

#include "core/TextNumberTable.h"
#include "scratch_files.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int rows = data[0] + 1;
    const int columns = data[1] % 16 + 1;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string file = WriteScratchFile("table.txt", data + 2, size - 2).string();
    std::vector<float> values;
    std::string error, unreadable;
    const bool read = ReadColumnMajorNumbers(file, rows, columns, values, error, unreadable);
    // A refusal always says why; a table that was read holds exactly its cells.
    if (!read && error.empty()) __builtin_trap();
    if (read && values.size() != static_cast<size_t>(rows) * columns) __builtin_trap();
    volatile float sum = 0.0f;
    for (float v : values) sum = sum + v;
    std::vector<float> again;
    std::string againError;
    if (ParseColumnMajorNumbers(text, rows, columns, again, againError) != read) __builtin_trap();
    if (againError != error) __builtin_trap();
    if (again.size() != values.size()) __builtin_trap();
    for (size_t i = 0; i < values.size(); ++i)
        if (!(again[i] == values[i] || (std::isnan(again[i]) && std::isnan(values[i])))) __builtin_trap();
    return 0;
}
