// The reader of a subject's motion-parameter file, on any bytes: it gives either exactly the rows
// asked for or a refusal with a reason, never a short table or a value that is not finite; the
// regressions' range checks of what it read refuse naming the file, or take it.

#include "core/MotionTable.h"
#include "core/MotionTableRange.h"
#include "scratch_files.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = WriteScratchFile("rp.txt", data, size).string();

    // The row count comes from the subject's volumes; the first byte stands in for it here.
    const int rows = size > 0 ? data[0] : 0;
    std::vector<MOTIONPAR> table;
    std::string error;
    if (ReadMotionTable(file, rows, table, error)) {
        if (table.size() != static_cast<size_t>(rows)) __builtin_trap();
        for (const MOTIONPAR& row : table)
            for (int k = 0; k < 6; ++k)
                if (!std::isfinite(row.dbValue[k])) __builtin_trap();
        const auto namesTheFile = [](const std::string& problem) {
            return problem.empty() || problem.rfind("rp.txt ", 0) == 0;
        };
        if (!namesTheFile(LeastSquaresMotionProblem(file, table))) __builtin_trap();
        AbsoluteMotionWithSums(table);
        if (!namesTheFile(CorrelationMotionProblem(file, table))) __builtin_trap();
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
