#pragma once
// Helpers of the spreadsheet tests: a temporary folder per test, the reference script run with
// Debian's Python, and small hand-made zip archives for damaged workbooks.

#include <zip.h>

#include <cstdio>
#include <cstdlib>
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

// A zip archive of the given parts (name -> bytes).
inline void WriteZip(const std::filesystem::path& path, const std::map<std::string, std::string>& parts) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) throw std::runtime_error("zip_open failed");
    for (const auto& [name, bytes] : parts) {
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        if (source == nullptr || zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) < 0)
            throw std::runtime_error("zip_file_add failed");
    }
    if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
}
