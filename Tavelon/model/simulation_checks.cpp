// Limits of the time-domain simulations and task activations (simulation_checks.h).
#include "model/simulation_checks.h"
#include "frame/facade_work.h"

namespace tavelon {

namespace {
// Compares counts and region indexes with fixed limits before they are used to address arrays. The
// list and region checks scan in order and stop at the first violation, returning a message that
// opens with the shared refusal prefix; an empty string means the input passed. Nothing is stored
// or altered, so the caller has to test the result and stop on a non-empty one.
std::string Prefix(const char* operation) { return RefusalPrefix(operation); }
}  // namespace

// Both ends are accepted: 1 and 512 pass, 0 and 513 are refused.
std::string CheckSimulatedRegionCount(const char* operation, int n) {
    if (n >= 1 && n <= kMaxSimulatedRegions) return {};
    return Prefix(operation) + "the region count " + std::to_string(n) + " is outside 1 to " +
           std::to_string(kMaxSimulatedRegions) + "; nothing was simulated.";
}

// The range of n is not tested here: with n or subjects at 0 the loops do not run and the records
// pass, so CheckSimulatedRegionCount has to cover n.
std::string CheckModelRecords(const char* operation, const MLREGPAR* model, int n, int subjects) {
    if (model == nullptr) return Prefix(operation) + "no model records were given; nothing was simulated.";
    for (int s = 0; s < subjects; ++s)
        for (int i = 0; i < n; ++i) {
            // Records lie subject after subject: with n = 84, s = 1 and i = 2 this is record 86.
            // The cast widens s before the multiplication, so the product is not formed in int.
            const MLREGPAR& record = model[static_cast<size_t>(s) * n + i];
            for (int list = 0; list < 4; ++list) {
                const int count = record.nCount[list];
                // Tested before the entries are read, so the loop below stays within entries 0 to
                // 199.
                if (count < 0 || count > kMaxListEntries)
                    return Prefix(operation) + "list " + std::to_string(list) + " of region " + std::to_string(i + 1) +
                           (subjects > 1 ? " of subject " + std::to_string(s + 1) : std::string()) + " holds " +
                           std::to_string(count) + " entries, outside 0 to 200; nothing was simulated.";
                for (int m = 0; m < count; ++m) {
                    const int index = record.nIndex[list][m];
                    // Indexes count from 0 while the message numbers regions and subjects from 1:
                    // with n = 84, index 83 passes and 84 is refused.
                    if (index < 0 || index >= n)
                        return Prefix(operation) + "list " + std::to_string(list) + " of region " +
                               std::to_string(i + 1) +
                               (subjects > 1 ? " of subject " + std::to_string(s + 1) : std::string()) +
                               " names region index " + std::to_string(index) + ", outside 0 to " +
                               std::to_string(n - 1) + "; nothing was simulated.";
                }
            }
        }
    return {};
}

// Lists from listCount on are not looked at; a caller that passes 2 must not rely on lists 2 and
// 3.
std::string CheckEncodingLists(const char* operation, const DCMIOBAENCODEPAR* lists, int n, int listCount) {
    if (lists == nullptr) return Prefix(operation) + "no encoding lists were given; nothing was computed.";
    for (int i = 0; i < n; ++i)
        for (int list = 0; list < listCount; ++list) {
            const int count = lists[i].nCount[list];
            if (count < 0 || count > kMaxListEntries)
                return Prefix(operation) + "list " + std::to_string(list) + " of region " + std::to_string(i + 1) +
                       " holds " + std::to_string(count) + " entries, outside 0 to 200; nothing was computed.";
            for (int m = 0; m < count; ++m) {
                const int index = lists[i].nIndex[list][m];
                if (index < 0 || index >= n)
                    return Prefix(operation) + "list " + std::to_string(list) + " of region " + std::to_string(i + 1) +
                           " names region index " + std::to_string(index) + ", outside 0 to " + std::to_string(n - 1) +
                           "; nothing was computed.";
            }
        }
    return {};
}

std::string CheckChosenRegions(const char* operation, const char* what, const int* regions, int count, int capacity,
                               int n) {
    // The count is held to the capacity before the loop uses it as its bound; a count of 0 passes
    // without reading regions.
    if (count < 0 || count > capacity)
        return Prefix(operation) + "the number of " + what + " " + std::to_string(count) + " is outside 0 to " +
               std::to_string(capacity) + "; nothing was simulated.";
    // Duplicates pass, as each entry is compared with the range only.
    for (int m = 0; m < count; ++m)
        if (regions[m] < 0 || regions[m] >= n)
            return Prefix(operation) + "the " + what + " name region index " + std::to_string(regions[m]) +
                   ", outside 0 to " + std::to_string(n - 1) + "; nothing was simulated.";
    return {};
}

}  // namespace tavelon
