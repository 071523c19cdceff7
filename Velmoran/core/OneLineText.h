#pragma once
// A text on one line of a file (the lock file's record and its untold moves), every byte kept: a
// backslash, a line break, a carriage return and a tab are written as two characters each
// ("\\", "\n", "\r", "\t"), so "x<newline>foo" never reads as "x" and a tab can part two fields.

#include <string>

std::string OnOneLine(const std::string& text);
// The text again; a backslash before any other character stands for that character.
std::string FromOneLine(const std::string& line);
