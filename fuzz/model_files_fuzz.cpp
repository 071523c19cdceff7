// The readers of the network model's files and of the task signal files, on any bytes: each file is
// refused or read within its bytes, never past them. A single-mode task file that is accepted holds
// as many stimulus values as it says.

#include "core/ModelFiles.h"
#include "core/TaskSignalFiles.h"
#include "scratch_files.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = WriteScratchFile("model.dat", data, size).string();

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
