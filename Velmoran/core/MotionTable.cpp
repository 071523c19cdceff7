#include "core/MotionTable.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

bool ReadMotionTable(const std::filesystem::path& file, int rows, std::vector<MOTIONPAR>& table, std::string& error) {
    std::ifstream in(file);
    if (!in) {
        error = "cannot open " + file.filename().string();
        return false;
    }
    table.assign(static_cast<size_t>(std::max(rows, 0)), MOTIONPAR{});
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < 6; ++column) {
            std::string word;
            if (!(in >> word)) {
                error = file.filename().string() + " holds " + std::to_string(row) + " rows of six numbers, not " +
                        std::to_string(rows);
                return false;
            }
            std::istringstream number(word);
            double value = 0;
            if (!(number >> value) || !number.eof() || !std::isfinite(value)) {
                error = file.filename().string() + " holds \"" + word + "\" where a number belongs";
                return false;
            }
            table[static_cast<size_t>(row)].dbValue[column] = value;
        }
    }
    return true;
}

bool ReadMotionTableOfSeries(const std::filesystem::path& file, int rows, std::vector<MOTIONPAR>& table,
                             std::string& error) {
    if (!ReadMotionTable(file, rows, table, error)) return false;
    std::ifstream in(file);
    size_t words = 0;
    std::string word;
    while (in >> word) ++words;
    if (words == static_cast<size_t>(std::max(rows, 0)) * 6) return true;
    error = file.filename().string() + " holds " + std::to_string(words / 6) +
            (words % 6 == 0 ? " rows" : " rows and more") + " of six numbers, but the series beside it has " +
            std::to_string(rows) + " volumes";
    return false;
}

void AbsoluteMotionWithSums(std::vector<MOTIONPAR>& table) {
    for (MOTIONPAR& row : table) {
        double a[6];
        for (int k = 0; k < 6; ++k) a[k] = std::fabs(row.dbValue[k]);
        row.dbValue[0] = a[0] + a[1] + a[2];
        row.dbValue[1] = a[3] + a[4] + a[5];
        for (int k = 2; k < 6; ++k) row.dbValue[k] = a[k];
    }
}
