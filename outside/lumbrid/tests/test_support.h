#pragma once
// Helpers of the spreadsheet tests: a temporary folder per test, the reference script run with
// Debian's Python, and hand-made zip archives for damaged and oversized workbooks.

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "lumbrid/workbook_cells.h"

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumbrid-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempFolder() { std::filesystem::remove_all(m_path); }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Runs testdata/lumbrid/openpyxl_cells.py with the given mode and workbook; returns its output.
inline std::string RunOpenpyxl(const std::string& mode, const std::filesystem::path& workbook) {
    const std::string command = std::string("'") + VELMORAN_PYTHON + "' '" + VELMORAN_TEST_DATA +
                                "/lumbrid/openpyxl_cells.py' " + mode + " '" + workbook.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    if (pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
    return output;
}

// openpyxl's view of a workbook: sheet name -> cells.
inline std::map<std::string, SheetCells> OpenpyxlCells(const std::filesystem::path& workbook) {
    std::map<std::string, SheetCells> sheets;
    std::istringstream lines(RunOpenpyxl("dump", workbook));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        std::string field;
        for (int i = 0; i < 4 && std::getline(split, field, '\t'); ++i) fields.push_back(field);
        std::string value;
        std::getline(split, value);
        if (fields.size() != 4) throw std::runtime_error("bad line from openpyxl: " + line);
        const int row = std::stoi(fields[1]), column = std::stoi(fields[2]);
        sheets[fields[0]].Set(row, column,
                              fields[3] == "n" ? WorkbookCell::Number(std::stod(value)) : WorkbookCell::Text(value));
    }
    return sheets;
}

// The workbook's sheet names in order, as openpyxl lists them.
inline std::vector<std::string> ListWorkbookSheetsByOpenpyxl(const std::filesystem::path& workbook) {
    std::vector<std::string> names;
    std::istringstream lines(RunOpenpyxl("sheets", workbook));
    for (std::string line; std::getline(lines, line);) names.push_back(line);
    return names;
}

// A part of `head`, `count` copies of `unit` and `tail`, made while the archive is written, so that a
// test packs hundreds of megabytes of XML without holding them.
class RepeatedPart {
public:
    RepeatedPart(std::string head, std::string unit, uint64_t count, std::string tail)
        : m_head(std::move(head)), m_unit(std::move(unit)), m_count(count), m_tail(std::move(tail)) {}
    uint64_t Size() const { return m_head.size() + m_unit.size() * m_count + m_tail.size(); }

    // Adds the part as `name` to an archive opened for writing; the part must outlive zip_close.
    void AddTo(zip_t* archive, const char* name) {
        zip_source_t* source = zip_source_function(archive, &RepeatedPart::Supply, this);
        if (source == nullptr || zip_file_add(archive, name, source, ZIP_FL_OVERWRITE) < 0)
            throw std::runtime_error("zip_file_add failed");
    }

private:
    static zip_int64_t Supply(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        auto& part = *static_cast<RepeatedPart*>(self);
        switch (command) {
            case ZIP_SOURCE_OPEN: part.m_at = 0; return 0;
            case ZIP_SOURCE_READ: return part.Read(static_cast<char*>(data), length);
            case ZIP_SOURCE_STAT: {
                auto* stat = static_cast<zip_stat_t*>(data);
                zip_stat_init(stat);
                stat->size = part.Size();
                stat->valid |= ZIP_STAT_SIZE;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                      ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
            case ZIP_SOURCE_ERROR: {  // the libzip and system error codes: none
                auto* codes = static_cast<int*>(data);
                codes[0] = codes[1] = 0;
                return 2 * sizeof(int);
            }
            default: return 0;  // CLOSE, FREE
        }
    }

    zip_int64_t Read(char* to, zip_uint64_t length) {
        zip_uint64_t done = 0;
        while (done < length && m_at < Size()) {
            const uint64_t body = m_unit.size() * m_count;
            const std::string& piece = m_at < m_head.size() ? m_head : m_at < m_head.size() + body ? m_unit : m_tail;
            const uint64_t start = m_at < m_head.size() ? 0 : m_at < m_head.size() + body ? m_head.size() : m_head.size() + body;
            const uint64_t offset = (m_at - start) % piece.size();
            const uint64_t take = std::min<uint64_t>(piece.size() - offset, length - done);
            std::memcpy(to + done, piece.data() + offset, take);
            done += take;
            m_at += take;
        }
        return static_cast<zip_int64_t>(done);
    }

    std::string m_head, m_unit;
    uint64_t m_count;
    std::string m_tail;
    uint64_t m_at = 0;
};

// A zip archive of the given parts (name -> bytes), and of those made as it is written.
inline void WriteZip(const std::filesystem::path& path, const std::map<std::string, std::string>& parts,
                     const std::map<std::string, RepeatedPart*>& made = {}) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) throw std::runtime_error("zip_open failed");
    for (const auto& [name, bytes] : parts) {
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        if (source == nullptr || zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) < 0)
            throw std::runtime_error("zip_file_add failed");
    }
    for (const auto& [name, part] : made) part->AddTo(archive, name.c_str());
    if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
}
