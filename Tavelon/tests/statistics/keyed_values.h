#pragma once
// Reads the "key,values" reference files under testdata/statistics: one named list of numbers per
// line (space-separated, written with full precision so every double reads back exactly).

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

class KeyedValues {
public:
    explicit KeyedValues(const std::string& name) : m_name(name) {
        std::ifstream in(std::string(VELMORAN_TEST_DATA) + "/statistics/" + name);
        EXPECT_TRUE(in.good()) << "missing reference file " << name;
        std::string line;
        std::getline(in, line);  // column names
        while (std::getline(in, line)) {
            const size_t comma = line.find(',');
            if (comma == std::string::npos) continue;
            std::vector<double>& values = m_values[line.substr(0, comma)];
            std::stringstream ss(line.substr(comma + 1));
            double v;
            while (ss >> v) values.push_back(v);
        }
    }

    const std::vector<double>& operator[](const std::string& key) const {
        static const std::vector<double> kNone;
        const auto found = m_values.find(key);
        EXPECT_NE(found, m_values.end()) << m_name << " has no " << key;
        return found == m_values.end() ? kNone : found->second;
    }

    double Scalar(const std::string& key) const {
        const std::vector<double>& values = (*this)[key];
        EXPECT_EQ(values.size(), 1u) << m_name << " " << key;
        return values.empty() ? 0.0 : values[0];
    }

private:
    std::string m_name;
    std::map<std::string, std::vector<double>> m_values;
};

// Relative agreement for values of any size (absolute below 1).
inline void ExpectClose(double actual, double expected, double tolerance, const std::string& what) {
    EXPECT_NEAR(actual, expected, tolerance * std::max(1.0, std::abs(expected))) << what;
}
