/*
 * Orders names as a person reads them: digit runs by value, other characters without regard to
 * case.
 */
#include "velmoran_common/name_order.h"

#include <cctype>

namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

int CompareNamesAsRead(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            size_t endA = i, endB = j;
            while (endA < a.size() && IsDigit(a[endA])) ++endA;
            while (endB < b.size() && IsDigit(b[endB])) ++endB;
            while (i + 1 < endA && a[i] == '0') ++i;  // leading zeros add nothing to the value
            while (j + 1 < endB && b[j] == '0') ++j;
            // With leading zeros skipped, the run with more digits is the larger number, so
            // nothing is converted or can overflow: "9" against "10" is 1 digit against 2, giving
            // -1.
            if (endA - i != endB - j) return endA - i < endB - j ? -1 : 1;
            if (const int digits = a.compare(i, endA - i, b, j, endB - j); digits != 0) return digits;
            i = endA;
            j = endB;
            continue;
        }
        const int ca = std::toupper(static_cast<unsigned char>(a[i]));
        const int cb = std::toupper(static_cast<unsigned char>(b[j]));
        if (ca != cb) return ca - cb;
        ++i;
        ++j;
    }
    // A name that is a prefix of the other sorts first: "a" against "ab" gives 0 - 1 = -1.
    return (i < a.size()) - (j < b.size());
}

bool NameBeforeAsRead(const std::string& a, const std::string& b) {
    // "a01" and "a1" tie here; the byte comparison then separates them.
    if (const int read = CompareNamesAsRead(a, b); read != 0) return read < 0;
    return a < b;
}
