/*
 * Reads a text table of six numbers per row into MOTIONPAR records and can fold such a table into
 * summed absolute values. Both readers hand the file to ReadRows, which parses all of it and stops
 * at the first bad line, and then compare the row count with the one asked for. They differ only
 * in what surplus rows mean: one drops them, the other refuses the file. Rows are collected in a
 * local vector and moved out at the end, so the caller's table is unchanged on failure.
 */
#include "core/MotionTable.h"

#include "velmoran_common/counted_noun.h"
#include "velmoran_common/regular_file.h"
#include "velmoran_common/shown_text.h"
#include "velmoran_common/text_file.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

constexpr size_t kShownRowLength = 80;

// A row's text for a message: its white space as it stands, cut to a readable length, what does
// not print written out.
std::string ShownRow(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    line.erase(0, first == std::string::npos ? line.size() : first);
    if (line.size() > kShownRowLength) return ShownText(line.substr(0, kShownRowLength)) + "...";
    return ShownText(line);
}

// Every row of the file; false, with why, at the first line that is not six numbers. Lines of
// white space only (a blank line, the end of the file) hold no row.
bool ReadRows(const std::filesystem::path& file, std::vector<MOTIONPAR>& rows, std::string& error) {
    const std::string name = file.filename().string();
    RegularFileStream in;
    std::string reason;
    if (!in.Open(file, reason)) {
        error = name + " could not be read: " + reason;
        return false;
    }
    SkipByteOrderMark(in);
    std::string line;
    // Blank lines are counted too, so the number in a message is the line of the file: after one
    // blank line, the first row is called row 2.
    for (size_t lineNumber = 1; std::getline(in, line); ++lineNumber) {
        std::istringstream words(line);
        std::vector<std::string> row;
        for (std::string word; words >> word;) row.push_back(word);
        if (row.empty()) continue;
        const std::string where = " (row " + std::to_string(lineNumber) + ")";
        MOTIONPAR values{};
        // The bound of six keeps the writes inside the values filled here; further words are only
        // counted, for the check below.
        for (size_t column = 0; column < row.size() && column < 6; ++column) {
            std::istringstream number(row[column]);
            double value = 0;
            // eof() demands that the whole word was used: "1.5mm" yields 1.5 but leaves "mm" and
            // is refused.
            if (!(number >> value) || !number.eof() || !std::isfinite(value)) {
                error = name + " holds \"" + ShownText(row[column]) + "\" where a number belongs" + where;
                return false;
            }
            values.dbValue[column] = value;
        }
        if (row.size() != 6) {
            error = name + " row " + std::to_string(lineNumber) + " holds " + std::to_string(row.size()) +
                    (row.size() == 1 ? " number" : " numbers") + ", not six: " + ShownRow(line);
            return false;
        }
        rows.push_back(values);
    }
    // getline ends the loop at the end of the file and on a read error alike; without this check a
    // broken read would pass for a shorter table.
    if (in.bad()) {
        error = "cannot read " + name;
        return false;
    }
    return true;
}

}  // namespace

bool ReadMotionTable(const std::filesystem::path& file, int rows, std::vector<MOTIONPAR>& table, std::string& error) {
    std::vector<MOTIONPAR> read;
    if (!ReadRows(file, read, error)) return false;
    // Clamped before the cast, since -1 as size_t would become a huge count.
    const size_t wanted = static_cast<size_t>(std::max(rows, 0));
    if (read.size() < wanted) {
        error = file.filename().string() + " holds " + Counted(static_cast<int64_t>(read.size()), "row") + " of six numbers, not " +
                std::to_string(rows);
        return false;
    }
    // With 200 rows read and 180 wanted, the last 20 go. A malformed line among those 20 has
    // already refused the file in ReadRows.
    read.resize(wanted);
    table = std::move(read);
    return true;
}

bool ReadMotionTableOfSeries(const std::filesystem::path& file, int rows, std::vector<MOTIONPAR>& table,
                             std::string& error) {
    std::vector<MOTIONPAR> read;
    if (!ReadRows(file, read, error)) return false;
    if (read.size() == static_cast<size_t>(std::max(rows, 0))) {
        table = std::move(read);
        return true;
    }
    if (read.size() < static_cast<size_t>(std::max(rows, 0))) {
        error = file.filename().string() + " holds " + Counted(static_cast<int64_t>(read.size()), "row") + " of six numbers, not " +
                std::to_string(rows);
        return false;
    }
    error = file.filename().string() + " holds " + Counted(static_cast<int64_t>(read.size()), "row") +
            " of six numbers, but the series beside it has " + Counted(rows, "volume");
    return false;
}

void AbsoluteMotionWithSums(std::vector<MOTIONPAR>& table) {
    for (MOTIONPAR& row : table) {
        // All six are copied first because slots 0 and 1 are overwritten. (1, -2, 3, -4, 5, -6)
        // becomes (6, 15, 3, 4, 5, 6). Run it once per table: a second pass would make value 0
        // into 6 + 15 + 3 = 24.
        double a[6];
        for (int k = 0; k < 6; ++k) a[k] = std::fabs(row.dbValue[k]);
        row.dbValue[0] = a[0] + a[1] + a[2];
        row.dbValue[1] = a[3] + a[4] + a[5];
        for (int k = 2; k < 6; ++k) row.dbValue[k] = a[k];
    }
}
