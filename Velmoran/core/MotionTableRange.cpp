#include "core/MotionTableRange.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// A value as a message shows it: "1e+308", "0.5".
std::string Shown(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// "rp.txt row 5 holds 1e+308": the row of column c's value of largest magnitude (the first of
// equals) and that value.
std::string LargestOfColumn(const std::filesystem::path& file, const std::vector<MOTIONPAR>& table, int c) {
    size_t largest = 0;
    for (size_t t = 1; t < table.size(); ++t)
        if (std::fabs(table[t].dbValue[c]) > std::fabs(table[largest].dbValue[c])) largest = t;
    return file.filename().string() + " row " + std::to_string(largest + 1) + " holds " +
           Shown(table[largest].dbValue[c]);
}

}  // namespace

std::string LeastSquaresMotionProblem(const std::filesystem::path& file, const std::vector<MOTIONPAR>& table) {
    if (table.empty()) return {};
    for (int c = 0; c < 6; ++c) {
        // Added in row order, as the fit adds them.
        double squares = 0.0;
        for (const MOTIONPAR& row : table) squares += row.dbValue[c] * row.dbValue[c];
        if (!std::isfinite(squares))
            return LargestOfColumn(file, table, c) + " in column " + std::to_string(c + 1) +
                   ", too large for the regression to compute in double precision";
    }
    return {};
}

std::string CorrelationMotionProblem(const std::filesystem::path& file, const std::vector<MOTIONPAR>& summed) {
    const double n = static_cast<double>(summed.size());
    for (int c = 0; c < 2; ++c) {
        double sum = 0.0, squares = 0.0;
        for (const MOTIONPAR& row : summed) {
            sum += row.dbValue[c];
            squares += row.dbValue[c] * row.dbValue[c];
        }
        // As the regression forms it: the spread held as a float.
        const float spread = static_cast<float>(std::sqrt(std::max(0.0, n * squares - sum * sum)));
        if (!std::isfinite(n * squares) || !std::isfinite(spread))
            return LargestOfColumn(file, summed, c) + " as the sum of its absolute " +
                   (c == 0 ? "translations" : "rotations") +
                   ", too large for the principal-component regression to compute in single precision";
    }
    return {};
}
