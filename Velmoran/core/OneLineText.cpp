/*
 * Escapes and unescapes text one character at a time; no input fails, and FromOneLine undoes
 * OnOneLine exactly.
 */
#include "core/OneLineText.h"

std::string OnOneLine(const std::string& text) {
    std::string line;
    line.reserve(text.size());
    for (const char c : text) {
        if (c == '\\') line += "\\\\";
        else if (c == '\n') line += "\\n";
        else if (c == '\r') line += "\\r";
        else if (c == '\t') line += "\\t";
        else line += c;
    }
    return line;
}

std::string FromOneLine(const std::string& line) {
    std::string text;
    text.reserve(line.size());
    for (size_t i = 0; i < line.size(); ++i) {
        // A lone backslash at the end has no character after it to read, so it is kept as it
        // stands.
        if (line[i] != '\\' || i + 1 == line.size()) {
            text += line[i];
            continue;
        }
        const char next = line[++i];
        text += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
    }
    return text;
}
