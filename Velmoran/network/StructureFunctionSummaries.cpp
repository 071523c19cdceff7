/*
 * Averages connectivity summaries over the records of a unit and decides which input files a run
 * may use. Add collects float sums and per-element counters and Average turns them into means, so
 * a unit runs Reset, an Add per record, then Average. The folder scan sorts files into functional,
 * structural and distance ones by name alone. The checks then open the files, compare their sizes
 * with the expected record counts and read the fibre counts through; the first problem ends them
 * with a fixed opening, the path and the reason.
 */
#include "network/StructureFunctionSummaries.h"

#include "velmoran_common/counted_noun.h"
#include "velmoran_common/folder_listing.h"
#include "velmoran_common/regular_file.h"

#include <algorithm>
#include <system_error>

namespace {

// Keeps a quotient finite when its divisor is 0: an element no record reached gives 0 / 1e-7 = 0,
// while in the inverted form a sum of 0 over 3 records gives about 30,000,000.
constexpr double kDivisorOffset = 1e-7;

const char* const kFunctionalFailure = "Opening fMRI file failed ";
const char* const kStructuralFailure = "Opening DTI file failed ";
const char* const kDistanceFailure = "Opening Eurla file failed ";

// The three characters before a name's last five ("BAConn.dat" -> "Con"); empty for shorter names.
std::string KindMark(const std::string& name) { return name.size() >= 8 ? name.substr(name.size() - 8, 3) : ""; }

// Changes only A to Z, so the result is as long as the input and an offset in one is valid in the
// other; FunctionalFileDigits relies on that.
std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A name a person may have meant as a functional file of the FC/SC family: one holding "PandNZVale"
// (letter case aside), or "ale" where the structural file's name holds "Con". The whole-brain file
// of the Euler-distance summary and the areas' correlation files belong to other commands.
bool LooksFunctional(const std::string& name) {
    const std::string lower = LowerAscii(name);
    if (lower == "bapandnzvale.dat") return false;
    static const std::string areaSuffix = "pandnzvale.dat";
    // The strict length test leaves at least one character between "ba" and the suffix:
    // "BA79PandNZVale.dat" has 18 characters against 16, which leaves "79".
    if (lower.size() > 2 + areaSuffix.size() && lower.compare(0, 2, "ba") == 0 &&
        lower.compare(lower.size() - areaSuffix.size(), areaSuffix.size(), areaSuffix) == 0) {
        const std::string area = lower.substr(2, lower.size() - 2 - areaSuffix.size());
        if (std::all_of(area.begin(), area.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    }
    // The first test ignores letter case, the mark does not: "MyVale1.txt" has the mark "ale" and
    // is listed, "MYVALE1.TXT" is not.
    return lower.find("pandnzvale") != std::string::npos || KindMark(name) == "ale";
}

// The first negative count of an int32 record, as "the fibre count -3 of <where> is negative".
bool FindNegativeCount(const std::vector<int32_t>& counts, const std::string& where, std::string& problem) {
    // problem is written only when a negative count is found, and the callers here test that
    // string rather than the returned value, so it must be empty on entry.
    const auto negative = std::find_if(counts.begin(), counts.end(), [](int32_t c) { return c < 0; });
    if (negative == counts.end()) return false;
    problem = "the fibre count " + std::to_string(*negative) + " of " + where + " is negative";
    return true;
}

}  // namespace

// ---- SummaryAccumulator ----------------------------------------------------------------------------

void SummaryAccumulator::Reset() {
    // Fills rather than clears, so the vectors keep their size. Average goes by m_largest, so a
    // longer tail left from an earlier unit is not read.
    for (auto& sums : m_sums) std::fill(sums.begin(), sums.end(), 0.0f);
    for (auto& counters : m_counters) std::fill(counters.begin(), counters.end(), 0u);
    std::fill(std::begin(m_scalarSums), std::end(m_scalarSums), 0.0f);
    std::fill(std::begin(m_scalarCounts), std::end(m_scalarCounts), 0);
    m_largest[0] = m_largest[1] = 0;
    m_result = RATIOPAR{};
}

void SummaryAccumulator::Add(const RATIOPAR& summary) {
    // A negative count is taken as 0; cast to size_t it would become a huge length. Arrays 1 and 3
    // share the first count, 2 and 4 the second, hence the k % 2 below.
    const int32_t counts[2] = {std::max(summary.nNum1, 0), std::max(summary.nNum2, 0)};
    const float* arrays[4] = {summary.pfArray1, summary.pfArray2, summary.pfArray3, summary.pfArray4};
    for (int k = 0; k < 4; ++k) {
        const size_t n = static_cast<size_t>(counts[k % 2]);
        if (n == 0 || arrays[k] == nullptr) continue;
        if (m_sums[k].size() < n) m_sums[k].resize(n, 0.0f);  // grows to the largest summary
        for (size_t e = 0; e < n; ++e) m_sums[k][e] += arrays[k][e];
    }
    // Counts per element, since summaries differ in length: lengths 3 and then 5 leave the
    // counters 2, 2, 2, 1, 1, so the last two elements are divided by 1.
    for (int k = 0; k < 2; ++k) {
        const size_t n = static_cast<size_t>(counts[k]);
        if (m_counters[k].size() < n) m_counters[k].resize(n, 0u);
        for (size_t e = 0; e < n; ++e) ++m_counters[k][e];
        m_largest[k] = std::max(m_largest[k], counts[k]);
    }
    const float scalars[4] = {summary.fValue1, summary.fValue2, summary.fValue3, summary.fValue4};
    for (int k = 0; k < 4; ++k) {
        // Values of 0 or below, and NaN, stay out of both sum and count: 0.2, 0 and 0.4 average to
        // 0.3, not 0.2.
        if (scalars[k] > 0.0f) {
            m_scalarSums[k] += scalars[k];
            ++m_scalarCounts[k];
        }
    }
}

const RATIOPAR& SummaryAccumulator::Average(bool countOverSum) {
    for (int k = 0; k < 4; ++k) {
        const size_t n = static_cast<size_t>(m_largest[k % 2]);
        m_averages[k].assign(n, 0.0f);
        for (size_t e = 0; e < n; ++e) {
            // m_sums can be shorter than the largest count when an array was null in the longer
            // summaries; the missing elements count as 0.
            const double sum = e < m_sums[k].size() ? m_sums[k][e] : 0.0;
            const double count = e < m_counters[k % 2].size() ? m_counters[k % 2][e] : 0.0;
            // Only arrays 3 and 4 can be inverted. A sum of 0.5 over 2 records gives 0.25 the
            // usual way and 4 the other.
            m_averages[k][e] = static_cast<float>(countOverSum && k >= 2 ? count / (sum + kDivisorOffset)
                                                                         : sum / (count + kDivisorOffset));
        }
    }
    float values[4];
    for (int k = 0; k < 4; ++k)
        values[k] = static_cast<float>(static_cast<double>(m_scalarSums[k]) / (m_scalarCounts[k] + kDivisorOffset));
    m_result.nNum1 = m_largest[0];
    m_result.nNum2 = m_largest[1];
    m_result.fValue1 = values[0];
    m_result.fValue2 = values[1];
    m_result.fValue3 = values[2];
    m_result.fValue4 = values[3];
    // The memory stays owned by m_averages, and another Average call refills it, so a caller that
    // needs two results must copy the first.
    m_result.pfArray1 = m_averages[0].data();
    m_result.pfArray2 = m_averages[1].data();
    m_result.pfArray3 = m_averages[2].data();
    m_result.pfArray4 = m_averages[3].data();
    return m_result;
}

// ---- whole-brain files -----------------------------------------------------------------------------

std::string FunctionalFileDigits(const std::string& name) {
    static const std::string stem = "bapandnzvale", extension = ".dat";
    const std::string lower = LowerAscii(name);
    // A name must be longer than stem and extension together, so "BAPandNZVale.dat" yields no
    // digits. "BAPandNZVale_1.dat" gets past this test and fails on the underscore below.
    if (lower.size() <= stem.size() + extension.size() || lower.compare(0, stem.size(), stem) != 0 ||
        lower.compare(lower.size() - extension.size(), extension.size(), extension) != 0)
        return {};
    const std::string digits = name.substr(stem.size(), name.size() - stem.size() - extension.size());
    const bool allDigits = std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    return allDigits ? digits : std::string();
}

ConnectivityFileTable ScanConnectivityFiles(const std::filesystem::path& folder) {
    ConnectivityFileTable table;
    std::vector<std::pair<std::string, std::filesystem::path>> numbered;  // (number without leading zeros, file)
    for (const std::filesystem::path& file : ListFolderSorted(folder, ListingKind::Files)) {
        const std::string name = file.filename().string();
        const std::string mark = KindMark(name);
        // The first rule that fits takes the file, so the order counts: "BAPandNZVale1.dat" also
        // has the mark "ale" and would land in notTaken if LooksFunctional were asked before the
        // digits.
        if (const std::string digits = FunctionalFileDigits(name); !digits.empty()) {
            // find_first_not_of gives npos when the number is all zeros; the min turns that into
            // the length, so "0" and "00" both become empty strings and sort first. "007" becomes
            // "7".
            const size_t first = std::min(digits.find_first_not_of('0'), digits.size());
            numbered.emplace_back(digits.substr(first), file);
        } else if (mark == "Con") {
            table.structural = file;
        } else if (mark == "Dis") {
            table.distance = file;
        } else if (LowerAscii(name) == "bapandnzvale.dat") {
            table.unnumbered = file;
        } else if (LooksFunctional(name)) {
            table.notTaken.push_back(file);
        }
    }
    // By number, compared as digit strings (no number is too long); equal numbers keep name order.
    std::stable_sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) {
        // With leading zeros gone, a shorter string is a smaller number, so "9" comes before "10"
        // although the character 9 is greater than 1.
        return a.first.size() != b.first.size() ? a.first.size() < b.first.size() : a.first < b.first;
    });
    for (const auto& entry : numbered) table.functional.push_back(entry.second);
    return table;
}

std::string NoFunctionalFileRefusal(const std::filesystem::path& folder, const ConnectivityFileTable& table) {
    std::vector<std::filesystem::path> close;
    if (!table.unnumbered.empty()) close.push_back(table.unnumbered);
    close.insert(close.end(), table.notTaken.begin(), table.notTaken.end());
    std::string refusal = "No functional file in " + folder.string() +
                          ": a functional file is named BAPandNZVale<number>.dat, the number of any digits "
                          "(BAPandNZVale1.dat, BAPandNZVale2.dat, ...), taken in the order of the numbers.";
    if (!close.empty()) refusal += " Not taken: " + NamedFileList(close) + ".";
    return refusal + " Nothing was written.";
}

bool CheckWholeBrainFiles(const std::filesystem::path& functional, const std::filesystem::path& structural,
                          const std::filesystem::path& distance, int& subjects, std::string& failure) {
    subjects = 0;
    // The functional file must stay first: its record count is the one the other two are compared
    // with.
    const struct {
        const std::filesystem::path& path;
        const char* message;
    } files[] = {{functional, kFunctionalFailure}, {structural, kStructuralFailure}, {distance, kDistanceFailure}};
    int64_t functionalRecords = 0;
    for (int i = 0; i < 3; ++i) {
        const auto& file = files[i];
        RegularFileStream opened;
        std::string reason;
        const bool readable = opened.Open(file.path, reason);
        const int64_t bytes = readable ? static_cast<int64_t>(opened.Size()) : -1;
        std::string problem;
        // The first test that fails names the problem. The empty file needs its own test, because
        // 0 bytes would pass the remainder test as whole records.
        if (!readable) problem = reason == kNotAFileReason ? reason : "it cannot be read";
        else if (bytes == 0) problem = "it holds no subject";
        else if (bytes % kWholeBrainRecordBytes != 0)
            problem = "it holds " + Counted(bytes, "byte") + ", not whole records of " +
                      std::to_string(kWholeBrainRecordBytes) + " bytes";
        else if (i > 0 && bytes / kWholeBrainRecordBytes != functionalRecords)
            problem = "it holds " + Counted(bytes / kWholeBrainRecordBytes, "subject") +
                      "; the functional file " + std::to_string(functionalRecords);
        if (!problem.empty()) {
            failure = file.message + (file.path.empty() ? std::string("(no such file)") : file.path.string()) +
                      " (" + problem + ")";
            return false;
        }
        if (i == 0) functionalRecords = bytes / kWholeBrainRecordBytes;
    }
    RegularFileStream fibres;
    std::string reason;
    fibres.Open(structural, reason);  // a refusal leaves the stream failing: the first record says so
    std::vector<int32_t> counts;
    // Reads one subject at a time into the same buffer, so memory stays at one record. Subjects
    // count from 0 for the file offset and from 1 in the message.
    for (int64_t s = 0; s < functionalRecords; ++s) {
        std::string problem;
        if (!ReadWholeBrainRecord(fibres, static_cast<int>(s), counts)) problem = "it cannot be read";
        else
            FindNegativeCount(counts, "subject " + std::to_string(s + 1), problem);
        if (!problem.empty()) {
            failure = kStructuralFailure + structural.string() + " (" + problem + ")";
            return false;
        }
    }
    subjects = static_cast<int>(functionalRecords);
    return true;
}

// ---- per-area files --------------------------------------------------------------------------------

std::string SummaryFileFailure(AreaFile file) {
    return file == AreaFile::EulerDist ? kDistanceFailure : AreaFileFailure(file);
}

bool CheckSummaryArea(const std::filesystem::path& folder, int area, AreaVoxelCounts& counts, std::string& failure) {
    if (!CheckAreaFiles(folder, area, {AreaFile::Correlation, AreaFile::Conn, AreaFile::EulerDist}, counts, failure)) {
        const std::string landed = AreaFileFailure(AreaFile::EulerDist);
        // Only the opening of a distance failure is exchanged; the path and reason after it stay.
        // A failure with another opening passes unchanged.
        if (failure.compare(0, landed.size(), landed) == 0) failure = kDistanceFailure + failure.substr(landed.size());
        return false;
    }
    const std::filesystem::path conn = AreaFilePath(folder, area, AreaFile::Conn);
    AreaMatrixReader reader;
    std::string problem;
    if (!reader.Open(conn, counts, problem)) {
        failure = kStructuralFailure + problem;
        return false;
    }
    std::vector<int32_t> fibres;
    // The records are read in file order, so j only serves the message; their number comes from
    // counts, which CheckAreaFiles has filled.
    for (int j = 1; j <= counts.RecordCount(); ++j) {
        if (!reader.ReadNext(fibres)) problem = "record " + std::to_string(j) + " cannot be read";
        else
            FindNegativeCount(fibres, "record " + std::to_string(j), problem);
        if (!problem.empty()) {
            failure = kStructuralFailure + conn.string() + " (" + problem + ")";
            return false;
        }
    }
    return true;
}
