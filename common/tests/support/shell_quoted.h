#pragma once
// A word of a shell command line that a test runs through popen or std::system: the word in single
// quotes (a quote inside it closed, escaped and reopened), so that a checkout, build or temporary
// folder whose path holds a space or another character the shell reads stays one word.

#include <string>
#include <string_view>

inline std::string ShellQuoted(std::string_view word) {
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}
