#pragma once
// A word taken from a file and quoted in a message. Characters that do not print would hide inside
// the quotes (a byte-order mark before a number makes `holds "1.63e-01" where a number belongs`
// refuse what looks like a number), so they are written out: a control byte or a byte that is no
// part of valid UTF-8 as \xNN ("\x09", "\xEF"), an invisible character as <U+XXXX> ("<U+FEFF>",
// "<U+00A0>"). Everything else stands as it is. A message quotes at most a line's worth: the first
// 80 characters of a longer text, followed by "…".

#include <string>
#include <string_view>

std::string ShownText(std::string_view text);
