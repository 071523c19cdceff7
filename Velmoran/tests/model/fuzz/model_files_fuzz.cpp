// libFuzzer target for the readers of the model's files and the task signal files: any bytes are
// refused or read within the file, never past it. Built by build.sh (clang-14); the seed corpus is
// testdata/model (task files written by Python's struct module).
//
//   bash Velmoran/tests/model/fuzz/build.sh && /tmp/model_files_fuzz -max_len=20000 -max_total_time=60 CORPUS testdata/model

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "model/ModelFiles.h"
#include "model/TaskSignalFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string file = "/tmp/model_files_fuzz_" + std::to_string(::getpid()) + ".dat";
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    std::string error;
    TASKPARSSINGLEMODE single;
    if (ReadTaskSignalSingleMode(file, single, error) && single.stimulus.size() != size_t(single.nValues)) __builtin_trap();
    TASKPARSMULTIPLEMODES multiple;
    ReadTaskSignalMultipleModes(file, multiple, error);
    std::vector<ACTIVEPAR> activation;
    ReadActivationFile(file, 84, activation, error);
    // Two regions, so that a few kilobytes already make whole subject blocks.
    std::vector<MLREGPAR> regression;
    ReadRegressionMatrix(file, 2, {0, 1}, regression, error);
    std::vector<PBCONNPR> pairs;
    ReadCausalConnectivity(file, 2, {1, 2}, pairs, error);
    std::vector<PBCONNPR> asynchronous;
    if (ReadCausalConnectivity(file, 2, {0, 1}, asynchronous, error) && pairs.size() == asynchronous.size())
        MergeAsynchronousIntoSynchronous(pairs, asynchronous);
    return 0;
}
