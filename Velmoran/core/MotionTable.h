#pragma once
// The motion-parameter text file of a subject ("rp_*.txt"): decimal numbers separated by white
// space, six per volume (three translations, three rotations), volumes in time order.

#include "tavelon/tavelon_records.h"

#include <filesystem>
#include <string>
#include <vector>

// Reads `rows` rows of six numbers (white space anywhere, line breaks meaning nothing) into the first
// six values of one MOTIONPAR each. Extra numbers after the last row are ignored. Returns false, with
// why in `error`, for a file that cannot be opened, holds fewer than rows x 6 numbers, or holds
// something that is not a number among them.
bool ReadMotionTable(const std::filesystem::path& file, int rows, std::vector<MOTIONPAR>& table, std::string& error);

// The motion table of a series of `rows` volumes: as ReadMotionTable, and refused (false, with why)
// when the file holds more numbers than rows x 6, as the table of a longer series does (the series
// beside it is then short of volumes, or the table belongs to another one).
bool ReadMotionTableOfSeries(const std::filesystem::path& file, int rows, std::vector<MOTIONPAR>& table,
                             std::string& error);

// The motion table as the principal-component regression uses it: every value by its absolute
// value, then value 0 = |v0| + |v1| + |v2| (the translations' sum), value 1 = |v3| + |v4| + |v5| (the
// rotations' sum), values 2..5 = |v2| .. |v5|.
void AbsoluteMotionWithSums(std::vector<MOTIONPAR>& table);
