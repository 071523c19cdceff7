// libFuzzer target for the motion-parameter reader: any bytes give either exactly the rows asked for
// or a refusal with a reason, never a short table or a value that is not finite. Built by build.sh
// (clang-14); the seed corpus is testdata/batch/rp (motion files written by numpy.savetxt).
//
//   bash Velmoran/tests/batch/fuzz/build.sh && /tmp/motion_table_fuzz -max_total_time=60 CORPUS testdata/batch/rp

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "batch/MotionTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string file = "/tmp/motion_table_fuzz_" + std::to_string(::getpid()) + ".txt";
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    // The row count comes from the subject's volumes; the first byte stands in for it here.
    const int rows = size > 0 ? data[0] : 0;
    std::vector<MOTIONPAR> table;
    std::string error;
    if (ReadMotionTable(file, rows, table, error)) {
        if (table.size() != static_cast<size_t>(rows)) __builtin_trap();
        for (const MOTIONPAR& row : table)
            for (int k = 0; k < 6; ++k)
                if (!std::isfinite(row.dbValue[k])) __builtin_trap();
        AbsoluteMotionWithSums(table);
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
