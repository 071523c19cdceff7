#pragma once
// The motion-parameter text file of a subject ("rp_*.txt"): one row per volume, in time order, each
// line holding six decimal numbers (three translations, three rotations) separated by white space.
// Lines of white space only (blank lines, the end of the file) are no rows; a line ending in "\r\n"
// reads as one ending in "\n", and a UTF-8 byte-order mark before the first row is left out (a
// Windows editor writes one). A line with more or fewer than six numbers refuses the whole table,
// named by its line number ("row 3") and its text: its numbers are never shifted into other rows.

#include "tavelon/tavelon_records.h"

#include <filesystem>
#include <string>
#include <vector>

// Reads the first `rows` rows into the first six values of one MOTIONPAR each; rows after them are
// not taken. Returns false, with why in `error`, for a file that cannot be opened or is no regular
// file (a FIFO would keep the read waiting: "it is not a file"), holds fewer than `rows` rows, holds
// a line that is not six numbers, or something that is not a number (quoted with what does not
// print written out).
bool ReadMotionTable(const std::filesystem::path& file, int rows, std::vector<MOTIONPAR>& table, std::string& error);

// The motion table of a series of `rows` volumes: as ReadMotionTable, and refused (false, with why)
// when the file holds more rows than that, as the table of a longer series does (the series
// beside it is then short of volumes, or the table belongs to another one).
bool ReadMotionTableOfSeries(const std::filesystem::path& file, int rows, std::vector<MOTIONPAR>& table,
                             std::string& error);

// The motion table as the principal-component regression uses it: every value by its absolute
// value, then value 0 = |v0| + |v1| + |v2| (the translations' sum), value 1 = |v3| + |v4| + |v5| (the
// rotations' sum), values 2..5 = |v2| .. |v5|.
void AbsoluteMotionWithSums(std::vector<MOTIONPAR>& table);
