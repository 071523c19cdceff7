#pragma once
// A file's length and time of last modification, as the records beside results state them (the
// model's "<file>.from", Detrend's "velmoran-detrend.from"): a record vouches for a file only while
// both are what it says, so a file written again, copied in or cut short is never taken for the one
// recorded. The time is written "seconds.nanoseconds", as stat gives it.

#include <cstdint>
#include <filesystem>
#include <string>

// The length and time of `file` (followed through links); false when it is no regular file there.
bool ReadFileStamp(const std::filesystem::path& file, uint64_t& bytes, std::string& written);

// Moves the time of last modification of `file` one nanosecond past `after`'s; false when it cannot.
// A staged file as long as the file it replaces and written within one tick of the clock would
// otherwise carry that file's stamp, and its record would vouch for the earlier file too.
bool ModifiedJustAfter(const std::filesystem::path& file, const std::filesystem::path& after);

// A length as a record writes it: decimal digits only, at most 19 of them.
bool ParseRecordedCount(const std::string& text, uint64_t& value);
