/*
 * Holds a result workbook in memory as an optional table, a region sheet and one sheet per
 * subject, and writes the file anew from them. Begin resets all of it and comes first. Each setter
 * changes its own part and calls WriteIfDue, which writes or marks the change as pending; Flush
 * writes what is pending, so it belongs at the end of a run with a write interval. If a write
 * throws, the setter takes back its change and passes the error on.
 */
#include "result_workbook.h"

#include <cctype>
#include <utility>

#include "lumbrid/workbook_error.h"
#include "lumbrid/xlsx_writer.h"

namespace {

constexpr size_t kMaxSheetNameCharacters = 31;
constexpr const char* kRegionsSheet = "Regions";

// In UTF-8 every byte after a character's first has 10 as its top two bits.
bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first `characters` whole UTF-8 characters of text.
std::string CutUtf8(const std::string& text, size_t characters) {
    // Counts first bytes and cuts at the one that would exceed the limit: "aéb" cut to 2
    // characters stops at "b" and returns three bytes.
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!IsUtf8Continuation(text[i])) {
            if (seen == characters) return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

// Sheet names are compared without regard to case (ASCII letters; other letters as they are).
std::string Folded(const std::string& text) {
    std::string folded = text;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 can be.
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

bool Taken(const std::string& name, const std::vector<std::string>& taken) {
    const std::string folded = Folded(name);
    return std::any_of(taken.begin(), taken.end(), [&](const std::string& other) { return Folded(other) == folded; });
}

}  // namespace

// Makes a legal name first and a unique one last. "a/b" becomes "a_b", or "a_b (2)" if that is
// taken, then "a_b (3)". A subject called "regions" gets a suffix as well, since it would clash
// with the region sheet.
std::string SubjectSheetName(const std::string& subject, int number, const std::vector<std::string>& taken) {
    std::string name = subject;
    for (char& c : name)
        if (std::string_view("[]:*?/\\").find(c) != std::string_view::npos) c = '_';
    while (!name.empty() && name.front() == '\'') name.erase(name.begin());
    // Trailing apostrophes are stripped after the cut, because the cut can bring one to the end.
    name = CutUtf8(name, kMaxSheetNameCharacters);
    while (!name.empty() && name.back() == '\'') name.pop_back();
    if (name.empty()) name = "Subject " + std::to_string(number);
    if (Folded(name) == Folded(kRegionsSheet) || Taken(name, taken)) {
        for (int copy = 2;; ++copy) {
            const std::string suffix = " (" + std::to_string(copy) + ")";
            // The name is shortened to make room for the suffix: " (2)" takes 4 of the 31
            // characters and leaves 27. The loop ends because the candidates all differ and the
            // taken names are finite.
            std::string candidate = CutUtf8(name, kMaxSheetNameCharacters - suffix.size()) + suffix;
            if (!Taken(candidate, taken)) return candidate;
        }
    }
    return name;
}

// Changes still pending for the previous path are dropped, not written, so Flush has to be called
// before a new Begin. The write interval and clock are kept.
void ResultWorkbook::Begin(std::filesystem::path path, std::vector<std::string> subjectNames, bool rowsOfAnyLength) {
    m_rowsOfAnyLength = rowsOfAnyLength;
    m_path = std::move(path);
    m_subjectNames = std::move(subjectNames);
    m_regionCount = 0;
    m_regions = WorkbookSheet{kRegionsSheet, {}};
    m_table = WorkbookSheet{};
    m_subjectSheets.clear();
    m_nextSubject = 0;
    m_lastWrite = m_now();  // the first write is due one interval after the start
    m_pending = false;
}

void ResultWorkbook::SetWriteInterval(std::chrono::steady_clock::duration interval, Clock now) {
    m_interval = interval;
    m_now = std::move(now);
}

// Write clears the pending mark only on success, so after a throw another Flush tries again.
void ResultWorkbook::Flush() {
    if (m_pending) Write();
}

// An interval of zero or less writes at every change. With 10 s, changes at 4 s and 11 s after the
// last write cause one write, at 11 s, that holds both.
void ResultWorkbook::WriteIfDue() {
    if (m_interval <= std::chrono::steady_clock::duration::zero() || m_now() - m_lastWrite >= m_interval)
        Write();
    else
        m_pending = true;
}

void ResultWorkbook::SetRegionRow(const float* values, int count, int row) {
    if (!Begun()) throw WorkbookError("No result workbook was begun, so region values have nowhere to go");
    if (row < 0 || static_cast<size_t>(row) >= m_subjectNames.size())
        throw WorkbookError("Row " + std::to_string(row) + " is not a subject of " + m_path.string() + " (it has " +
                            std::to_string(m_subjectNames.size()) + ")");
    if (count < 1 || count + 1 > kMaxWorksheetColumns)
        throw WorkbookError(std::to_string(count) + " regions do not fit a row of " + m_path.string());
    // A count of 0 means no row has been set yet. Otherwise the first row fixes the width, unless
    // rows may be of any length; then the count is that of the longest row.
    if (m_regionCount != 0 && count != m_regionCount && !m_rowsOfAnyLength)
        throw WorkbookError("A row of " + std::to_string(count) + " regions cannot join the table of " +
                            std::to_string(m_regionCount) + " regions in " + m_path.string());
    // Only this row (and a heading grown for it) changes, so only they are put back when the write
    // fails: the table is not copied per row.
    auto& rows = m_regions.rows;
    const size_t index = static_cast<size_t>(row) + 1, rowsBefore = rows.size();
    const int countBefore = m_regionCount;
    std::vector<WorkbookCell> headingBefore;
    // Entered by the first row and by each one longer than those before it; shorter rows already
    // in the table are left as they are.
    if (count > m_regionCount) {
        m_regionCount = count;
        std::vector<WorkbookCell> heading{WorkbookCell::Text("Subject")};
        for (int region = 1; region <= count; ++region)
            heading.push_back(WorkbookCell::Text("Region " + std::to_string(region)));
        if (rows.empty()) rows.resize(1);
        headingBefore = std::exchange(rows[0], std::move(heading));
    }
    std::vector<WorkbookCell> cells{WorkbookCell::Text(m_subjectNames[static_cast<size_t>(row)])};
    for (int k = 0; k < count; ++k) cells.push_back(WorkbookCell::Number(values[k]));
    // Stays empty for a new row; rowsBefore tells the rollback whether there was an old row to put
    // back.
    std::vector<WorkbookCell> previous;
    if (rows.size() <= index) rows.resize(index + 1);
    else previous = std::move(rows[index]);
    rows[index] = std::move(cells);
    try {
        WriteIfDue();
    } catch (...) {
        // A row whose write failed is not kept for a later write either.
        if (rowsBefore <= index) rows.resize(rowsBefore);
        else rows[index] = std::move(previous);
        // If the table was empty before, the resize above has already removed the heading, hence
        // the test for rows.
        if (m_regionCount != countBefore && !rows.empty()) rows[0] = std::move(headingBefore);
        m_regionCount = countBefore;
        throw;
    }
}

std::string ResultWorkbook::TakeNextSheetName() {
    if (!Begun()) throw WorkbookError("No result workbook was begun, so the series have nowhere to go");
    if (m_nextSubject >= m_subjectNames.size())
        throw WorkbookError("Every subject of " + m_path.string() + " already has its sheet");
    std::vector<std::string> taken;
    for (const WorkbookSheet& sheet : m_subjectSheets) taken.push_back(sheet.name);
    // The turn is used up here, before a sheet exists, and is not given back if adding the sheet
    // fails. The number passed on counts from 1 and shows only when the name comes out empty.
    const size_t subject = m_nextSubject++;
    return SubjectSheetName(m_subjectNames[subject], static_cast<int>(subject) + 1, taken);
}

void ResultWorkbook::AddSubjectSheet(const std::string& name, const std::vector<Column>& columns) {
    WorkbookSheet sheet{name, {}};
    size_t length = 0;
    for (const Column& column : columns) length = std::max(length, column.values.size());
    if (length + 1 > static_cast<size_t>(kMaxWorksheetRows))
        throw WorkbookError(std::to_string(length) + " time points do not fit a sheet of " + m_path.string());
    sheet.rows.resize(length + 1);
    for (const Column& column : columns) {
        sheet.rows[0].push_back(WorkbookCell::Text(column.heading));
        const size_t c = sheet.rows[0].size() - 1;
        for (size_t t = 0; t < column.values.size(); ++t) {
            auto& row = sheet.rows[t + 1];
            // Pads with empty cells when an earlier column was shorter: after columns of 2 and 3
            // values, the third time point has an empty first cell and its number in the second.
            if (row.size() <= c) row.resize(c + 1);
            row[c] = WorkbookCell::Number(column.values[t]);
        }
    }
    m_subjectSheets.push_back(std::move(sheet));
    try {
        WriteIfDue();
    } catch (...) {
        m_subjectSheets.pop_back();  // the file still holds the sheets of its last write; this object those before it
        throw;
    }
}

void ResultWorkbook::SetTableSheet(const float* values, int rows, int columns) {
    if (!Begun()) throw WorkbookError("No result workbook was begun, so the table has nowhere to go");
    if (rows < 1 || columns < 1 || rows > kMaxWorksheetRows || columns > kMaxWorksheetColumns)
        throw WorkbookError("A table of " + std::to_string(rows) + " x " + std::to_string(columns) +
                            " numbers does not fit a sheet of " + m_path.string());
    WorkbookSheet table{"Sheet1", {}};
    table.rows.resize(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        auto& row = table.rows[static_cast<size_t>(r)];
        row.reserve(static_cast<size_t>(columns));
        // The index is computed in size_t because the largest sheet allowed, 1,048,576 x 16,384,
        // has more cells than an int can count. In a 2 x 3 table, row 1 column 2 is values[5].
        for (int c = 0; c < columns; ++c) row.push_back(WorkbookCell::Number(values[static_cast<size_t>(r) * columns + c]));
    }
    // A new table replaces the former one, which is held here until the write has succeeded or
    // been deferred.
    WorkbookSheet before = std::exchange(m_table, std::move(table));
    try {
        WriteIfDue();
    } catch (...) {
        m_table = std::move(before);
        throw;
    }
}

// Passes over a subject that gets no sheet, so that the next name taken belongs to the right
// subject. After the last subject it does nothing.
void ResultWorkbook::SkipSubject() {
    if (m_nextSubject < m_subjectNames.size()) ++m_nextSubject;
}

// Parts without rows are left out, and the order is table, regions, subjects. The time and the
// pending mark change only after WriteWorkbook returns, so a failed write leaves earlier deferred
// changes pending.
void ResultWorkbook::Write() {
    std::vector<WorkbookSheet> sheets;
    if (!m_table.rows.empty()) sheets.push_back(m_table);
    if (!m_regions.rows.empty()) sheets.push_back(m_regions);
    sheets.insert(sheets.end(), m_subjectSheets.begin(), m_subjectSheets.end());
    WriteWorkbook(m_path, sheets);
    m_lastWrite = m_now();
    m_pending = false;
}
