/*
 * Loads a whole table as text; the tests pick cells by column position and convert them, using
 * SplitFloats where one cell holds a group of values.
 */
#pragma once
// Reads the comma-separated reference tables under testdata/statistics (first line: column names).

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

struct ReferenceTable {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

inline ReferenceTable ReadReferenceTable(const std::string& name) {
    ReferenceTable table;
    std::ifstream in(std::string(VELMORAN_TEST_DATA) + "/statistics/" + name);
    // A missing file is recorded as a failure without stopping, so the caller gets an empty table.
    EXPECT_TRUE(in.good()) << "missing reference table " << name;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::vector<std::string> cells;
        std::stringstream ss(line);
        // Commas split even inside quotes, and an empty last cell is dropped: "a,,b," gives "a",
        // "", "b".
        std::string cell;
        while (std::getline(ss, cell, ',')) cells.push_back(cell);
        if (first)
            table.header = cells;
        else
            table.rows.push_back(cells);
        first = false;
    }
    EXPECT_FALSE(table.rows.empty()) << name;
    return table;
}

// Values are separated by whitespace; reading stops at the first non-number, so "1.5 2 x 3" gives
// 1.5 and 2.
inline std::vector<float> SplitFloats(const std::string& text) {
    std::vector<float> values;
    std::stringstream ss(text);
    double v;
    while (ss >> v) values.push_back(static_cast<float>(v));
    return values;
}
