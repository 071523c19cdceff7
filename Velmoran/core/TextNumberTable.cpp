#include "core/TextNumberTable.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The number that starts at `at` (after white space), as "%f" reads it; false (at unchanged) when
// the text there is no number.
bool NextNumber(std::string_view text, size_t& at, float& value) {
    size_t p = at;
    while (p < text.size() && IsSpace(text[p])) ++p;
    if (p >= text.size()) return false;
    // from_chars takes no leading '+'; a '+' followed by a '-' is no number either.
    bool negative = false;
    if (text[p] == '+' || text[p] == '-') {
        negative = text[p] == '-';
        ++p;
        if (p >= text.size() || text[p] == '+' || text[p] == '-') return false;
    }
    const char* first = text.data() + p;
    const char* last = text.data() + text.size();
    float parsed = 0.0f;
    auto [end, error] = std::from_chars(first, last, parsed, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // Beyond float: the scan gives infinity, or 0 for a number too small.
        double wide = 0.0;
        auto [wideEnd, wideError] = std::from_chars(first, last, wide, std::chars_format::general);
        if (wideError == std::errc::result_out_of_range) {
            // Beyond double as well: read the exponent's sign to tell huge from tiny.
            const std::string_view number(first, static_cast<size_t>(wideEnd - first));
            const size_t e = number.find_first_of("eE");
            const bool tiny = e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
            parsed = tiny ? 0.0f : std::numeric_limits<float>::infinity();
        } else if (std::fabs(wide) > std::numeric_limits<float>::max()) {
            parsed = std::numeric_limits<float>::infinity();  // the sign is the '-' read above
        } else {
            parsed = static_cast<float>(wide);
        }
        end = wideEnd;
    } else if (error != std::errc()) {
        return false;
    }
    value = negative ? -parsed : parsed;
    at = static_cast<size_t>(end - text.data());
    return true;
}

}  // namespace

std::vector<float> ParseColumnMajorNumbers(std::string_view text, int rows, int columns) {
    if (rows < 1 || columns < 1) return {};
    std::vector<float> values(static_cast<size_t>(rows) * static_cast<size_t>(columns), 0.0f);
    size_t at = 0;
    float last = 0.0f;
    bool reading = true;
    for (int c = 0; c < columns; ++c) {
        for (int r = 0; r < rows; ++r) {
            if (reading) reading = NextNumber(text, at, last);
            values[static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(c)] = last;
        }
    }
    return values;
}

bool ReadColumnMajorNumbers(const std::filesystem::path& path, int rows, int columns, std::vector<float>& values) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return false;
    values = ParseColumnMajorNumbers(text, rows, columns);
    return true;
}
