#pragma once
// The structure-function summaries of the document's commands, without widgets: the averaging of
// the DTI library's summaries (RATIOPAR) over the records of a unit (an area's records, or the
// subjects of a whole-brain set), the scanner that finds a folder's whole-brain files, and the
// checks every input passes before the first row is written.
//
// Averaging a unit: each array element is summed with a counter of its own (the records that reach
// it), each scalar only where it is above 0, with a count; then element = sum / (count + 1e-7),
// scalar = sum / (count + 1e-7) (0 where nothing was positive), nNum1 / nNum2 = the largest seen.
// The FC/SC family keeps arrays 3 and 4 as count / (sum + 1e-7), as its workbooks have always held
// them. Sums are float32, rounded after every addition; the quotients double, stored as float32.
// Counters are 32-bit and the arrays grow to the largest summary, so no element wraps or overflows.

#include "core/StructuralConnectivityFiles.h"
#include "velmoran_common/records.h"

#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <vector>

class SummaryAccumulator {
public:
    // Starts a unit: every sum, counter and maximum 0 (the arrays keep their capacity).
    void Reset();
    // Adds one summary of the unit.
    void Add(const RATIOPAR& summary);
    // The unit's averages; `countOverSum` divides arrays 3 and 4 the FC/SC family's way. The record
    // points into this object until the next Reset or Add.
    const RATIOPAR& Average(bool countOverSum);

private:
    std::vector<float> m_sums[4];
    std::vector<float> m_averages[4];
    std::vector<uint32_t> m_counters[2];  // arrays 1 and 3, arrays 2 and 4
    float m_scalarSums[4] = {0, 0, 0, 0};
    int32_t m_scalarCounts[4] = {0, 0, 0, 0};
    int32_t m_largest[2] = {0, 0};
    RATIOPAR m_result;
};

// ---- whole-brain files ---------------------------------------------------------------------------

inline constexpr int kWholeBrainNodes = 84;
inline constexpr int64_t kWholeBrainRecordBytes = int64_t{4} * kWholeBrainNodes * kWholeBrainNodes;  // 28,224

// A folder's whole-brain files as the FC/SC family finds them: every file "BAPandNZVale<n>.dat"
// (n of any number of digits, letter case aside) is a functional file, taken in the order of n
// (1, 2, 10; equal numbers such as 1 and 01 in name order); the one with "Con" three characters
// before its last five ("BAConn.dat") is the structural file and the one with "Dis" there
// ("BAEuclDist.dat") the distance file (the last in name order when several match). Any other file
// that looks like a functional one (a name holding "PandNZVale", or "ale" where the structural
// file holds "Con": "BAPandNZValeA.dat", "BAPandNZVale3.txt") is not taken and is listed, so the
// run can name it; "BAPandNZVale.dat" and the areas' "BA<k>PandNZVale.dat", read by other commands,
// are not among them. "BAPandNZVale.dat" (the Euler-distance summary's whole-brain file, letter case
// aside) is kept apart, for the refusal of a folder with no functional file.
struct ConnectivityFileTable {
    std::vector<std::filesystem::path> functional;
    std::filesystem::path structural;
    std::filesystem::path distance;
    std::vector<std::filesystem::path> notTaken;  // in name order
    std::filesystem::path unnumbered;             // "BAPandNZVale.dat", when the folder holds it
};
ConnectivityFileTable ScanConnectivityFiles(const std::filesystem::path& folder);

// Why the FC/SC family refuses a folder whose table holds no functional file: the name rule with an
// example, and the files that came close, "BAPandNZVale.dat" first: "No functional file in /d: a
// functional file is named BAPandNZVale<number>.dat, the number of any digits (BAPandNZVale1.dat,
// BAPandNZVale2.dat, ...), taken in the order of the numbers. Not taken: BAPandNZVale.dat and
// BAPandNZVale_1.dat. Nothing was written."
std::string NoFunctionalFileRefusal(const std::filesystem::path& folder, const ConnectivityFileTable& table);

// The number of a functional file's name as its digits ("BAPandNZVale10.dat" -> "10"); empty for a
// name that is no functional file's.
std::string FunctionalFileDigits(const std::string& name);

// The three files of a whole-brain set checked before any row: each readable and a whole number
// (at least one) of 84 x 84 records, the structural and distance files holding as many records as
// the functional one, and no negative fibre count. False with the failing file's message ("Opening
// fMRI file failed ", "Opening DTI file failed ", "Opening Eurla file failed "), its path and why,
// e.g. "Opening DTI file failed /d/BAConn.dat (it holds 3 subjects; the functional file 4)".
bool CheckWholeBrainFiles(const std::filesystem::path& functional, const std::filesystem::path& structural,
                          const std::filesystem::path& distance, int& subjects, std::string& failure);

// Reads subject `subject` (from 0) of a whole-brain file into values (84 x 84). False on a failure.
template <class T>
bool ReadWholeBrainRecord(std::istream& file, int subject, std::vector<T>& values);

// ---- per-area files ------------------------------------------------------------------------------

// One area's functional, fibre and distance files checked against its Pixels file (core's
// CheckAreaFiles), with no negative fibre count. The distance file's failure reads "Opening Eurla
// file failed ", as these commands have always said it.
bool CheckSummaryArea(const std::filesystem::path& folder, int area, AreaVoxelCounts& counts, std::string& failure);

// The message these commands give for an area file (AreaFileFailure, with "Opening Eurla file
// failed " for the distance file).
std::string SummaryFileFailure(AreaFile file);

template <class T>
bool ReadWholeBrainRecord(std::istream& file, int subject, std::vector<T>& values) {
    static_assert(sizeof(T) == 4, "the whole-brain records hold 4-byte elements");
    values.resize(static_cast<size_t>(kWholeBrainNodes) * kWholeBrainNodes);
    file.clear();
    file.seekg(static_cast<std::streamoff>(subject * kWholeBrainRecordBytes));
    file.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(kWholeBrainRecordBytes));
    return static_cast<bool>(file);
}
