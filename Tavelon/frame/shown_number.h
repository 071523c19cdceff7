#pragma once
// A number as a message shows it: "1e+308", "0.5", "-3.2e+38".

#include <cstdio>
#include <string>

inline std::string ShownNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}
