#pragma once
// The seed list as the person types it: region numbers separated by commas.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

// The integer a token starts with: leading blanks skipped, an optional sign, the decimal digits up
// to the first other character; 0 when there are none, held at the int range when it is larger.
inline int SeedTokenValue(const std::string& token) {
    size_t i = 0;
    while (i < token.size() && (token[i] == ' ' || (token[i] >= '\t' && token[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    int64_t value = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (token[i] - '0'), int64_t{INT_MAX} + 1);
    if (negative) value = -value;
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// Walks the text: a comma ends a token and appends its value; the last character, when it is not a
// comma, ends the last token. So a trailing comma adds nothing, two commas in a row add 0, and
// blanks after a comma are harmless ("5, 9" lists 5 and 9; "12x" lists 12).
inline std::vector<int> ParseSeedList(const std::string& text) {
    std::vector<int> seeds;
    std::string token;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ',') {
            seeds.push_back(SeedTokenValue(token));
            token.clear();
            continue;
        }
        token += text[i];
        if (i + 1 == text.size()) seeds.push_back(SeedTokenValue(token));
    }
    return seeds;
}
