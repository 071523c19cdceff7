#include "core/TextNumberTable.h"

#include "velmoran_common/counted_noun.h"
#include "velmoran_common/regular_file.h"
#include "velmoran_common/shown_text.h"
#include "velmoran_common/text_file.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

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

namespace {

// "line 2, character 5" of the place `at` in the text.
std::string PlaceOf(std::string_view text, size_t at) {
    size_t line = 1, character = 1;
    for (size_t k = 0; k < at && k < text.size(); ++k) {
        if (text[k] == '\n') {
            ++line;
            character = 1;
        } else {
            ++character;
        }
    }
    return "line " + std::to_string(line) + ", character " + std::to_string(character);
}

// The word at `at`, up to the next white space, shortened for a message, what does not print
// written out.
std::string WordAt(std::string_view text, size_t at) {
    size_t end = at;
    while (end < text.size() && !IsSpace(text[end]) && end - at < 20) ++end;
    return ShownText(text.substr(at, end - at));
}

}  // namespace

bool ParseColumnMajorNumbers(std::string_view text, int rows, int columns, std::vector<float>& values,
                             std::string& error) {
    text = WithoutByteOrderMark(text);
    if (rows < 1 || columns < 1) {
        error = "A table needs at least one row and one column.";
        return false;
    }
    const size_t needed = static_cast<size_t>(rows) * static_cast<size_t>(columns);
    const std::string table = "a table of " + Counted(rows, "row") + " (Row) and " +
                              Counted(columns, "column") + " (Col) needs " + std::to_string(needed);
    std::vector<float> read(needed, 0.0f);
    size_t at = 0, count = 0;
    for (int c = 0; c < columns; ++c) {
        for (int r = 0; r < rows; ++r, ++count) {
            float value = 0.0f;
            if (!NextNumber(text, at, value)) {
                while (at < text.size() && IsSpace(text[at])) ++at;
                if (at >= text.size())
                    error = "The file holds " + Counted(static_cast<int64_t>(count), "number") + " where " + table + ".";
                else
                    error = "The file holds \"" + WordAt(text, at) + "\" at " + PlaceOf(text, at) +
                            ", which is no number, after " + Counted(static_cast<int64_t>(count), "number") + "; " + table + ".";
                return false;
            }
            read[static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(c)] = value;
        }
    }
    values = std::move(read);
    return true;
}

bool ReadColumnMajorNumbers(const std::filesystem::path& path, int rows, int columns, std::vector<float>& values,
                            std::string& error, std::string& unreadable) {
    error.clear();
    unreadable.clear();
    std::string text, reason;
    if (!ReadRegularFile(path, text, reason)) {
        unreadable = path.string() + ": " + reason;
        return false;
    }
    return ParseColumnMajorNumbers(text, rows, columns, values, error);
}
