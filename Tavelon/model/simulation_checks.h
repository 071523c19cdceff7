#pragma once
// The limits every time-domain simulation and task activation checks before it touches a buffer:
// at most 512 regions (the capacity of the block and phase sums), lists of at most 200 entries and
// every region index inside 0 .. n - 1. Each check returns the message for the person, or an empty
// string when the input is within the limits.

#include <string>

#include "velmoran_common/records.h"

namespace tavelon {

constexpr int kMaxSimulatedRegions = 512;
constexpr int kMaxListEntries = 200;

// n within 1 .. 512.
std::string CheckSimulatedRegionCount(const char* operation, int n);
// Every record of `subjects` models of n records: list counts 0 .. 200, indexes inside 0 .. n - 1.
std::string CheckModelRecords(const char* operation, const MLREGPAR* model, int n, int subjects = 1);
// Lists 0 .. listCount - 1 of n encoding records: counts 0 .. 200, indexes inside 0 .. n - 1.
std::string CheckEncodingLists(const char* operation, const DCMIOBAENCODEPAR* lists, int n, int listCount = 4);
// A list of `count` chosen regions (capacity `capacity`), each inside 0 .. n - 1.
std::string CheckChosenRegions(const char* operation, const char* what, const int* regions, int count, int capacity,
                               int n);

}  // namespace tavelon
