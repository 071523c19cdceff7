// The structure-function commands' inputs from bytes no one checked: one area's per-area set (a
// Pixels file, its length in words in the first byte, then the bytes after it as the fibre,
// correlation and distance files alike) and a whole-brain set (the bytes after the first as
// BAPandNZVale.dat, BAConn.dat and BAEuclDist.dat alike). Each set is checked as the commands check
// it before their first row; a set that passes is read record by record and summarised by every
// summary of the DTI library, and the summaries averaged. Negative counts, distances that are no
// number, huge or negative, short and long files must give a refusal or a summary, never a read
// past a buffer, an overflowing bin or an allocation the input cannot back. The bytes are also read
// as a file name by the FC/SC family's rule for functional files.

#include "network/StructureFunctionSummaries.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "scratch_files.h"
#include "velmoran_common/message_sink.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Summary = int (KVQ_DTIProcessing::*)(const float*, const int*, const float*, int, RATIOPAR**);

void Use(KVQ_DTIProcessing& dti, Summary summary, const std::vector<float>& fc, const std::vector<int32_t>& fibres,
         const std::vector<float>& distances, int m, SummaryAccumulator& sums) {
    RATIOPAR* r = nullptr;
    if ((dti.*summary)(fc.data(), fibres.data(), distances.data(), m, &r) != 1) return;
    if (r == nullptr) __builtin_trap();
    sums.Add(*r);
    const RATIOPAR& averaged = sums.Average(true);
    volatile float sum = 0.0f;
    for (int e = 0; e < averaged.nNum1; ++e) sum = sum + averaged.pfArray1[e] + averaged.pfArray3[e];
    for (int e = 0; e < averaged.nNum2; ++e) sum = sum + averaged.pfArray2[e] + averaged.pfArray4[e];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t pixelBytes = std::min<size_t>(size - 1, 4 * static_cast<size_t>(data[0]));
    const uint8_t* matrices = data + 1 + pixelBytes;
    const size_t matrixBytes = size - 1 - pixelBytes;
    WriteScratchFile("BA3Pixels.dat", data + 1, pixelBytes);
    for (const char* name : {"BA3Conn.dat", "BA3PandNZVale.dat", "BA3EulerDist.dat"})
        WriteScratchFile(name, matrices, matrixBytes);
    for (const char* name : {"BAPandNZVale.dat", "BAConn.dat", "BAEuclDist.dat"})
        WriteScratchFile(name, data + 1, size - 1);

    RecordingSink sink;
    KVQ_DTIProcessing dti;
    dti.SetMessageSink(&sink);
    SummaryAccumulator sums;
    sums.Reset();

    AreaVoxelCounts counts;
    std::string failure;
    if (CheckSummaryArea(ScratchFolder(), 3, counts, failure)) {
        AreaMatrixReader readers[3];
        const AreaFile files[3] = {AreaFile::Correlation, AreaFile::Conn, AreaFile::EulerDist};
        for (int k = 0; k < 3; ++k)
            if (!readers[k].Open(AreaFilePath(ScratchFolder(), 3, files[k]), counts, failure)) __builtin_trap();
        std::vector<float> fc, distances;
        std::vector<int32_t> fibres;
        for (int j = 0; j < counts.RecordCount(); ++j) {
            if (!readers[0].ReadNext(fc) || !readers[1].ReadNext(fibres) || !readers[2].ReadNext(distances)) break;
            Use(dti, &KVQ_DTIProcessing::ObtainfMRIandDTIInfo, fc, fibres, distances, counts.counts[static_cast<size_t>(j)],
                sums);
        }
    } else if (failure.empty()) {
        __builtin_trap();
    }

    // The same bytes as a file name: a functional file's number is its digits, nothing else.
    const std::string name(reinterpret_cast<const char*>(data), std::min<size_t>(size, 255));
    const std::string digits = FunctionalFileDigits(name);
    if (!digits.empty() && (name.size() != digits.size() + 16 || name.compare(12, digits.size(), digits) != 0 ||
                            digits.find_first_not_of("0123456789") != std::string::npos))
        __builtin_trap();

    int subjects = 0;
    const std::filesystem::path folder = ScratchFolder();
    if (CheckWholeBrainFiles(folder / "BAPandNZVale.dat", folder / "BAConn.dat", folder / "BAEuclDist.dat", subjects,
                             failure)) {
        std::ifstream fcFile(folder / "BAPandNZVale.dat", std::ios::binary);
        std::ifstream scFile(folder / "BAConn.dat", std::ios::binary);
        std::ifstream distFile(folder / "BAEuclDist.dat", std::ios::binary);
        std::vector<float> fc, distances;
        std::vector<int32_t> fibres;
        if (!ReadWholeBrainRecord(fcFile, 0, fc) || !ReadWholeBrainRecord(scFile, 0, fibres) ||
            !ReadWholeBrainRecord(distFile, 0, distances))
            __builtin_trap();
        for (Summary summary : {&KVQ_DTIProcessing::ObtainGlobalfMRIandDTIConnInfo,
                                &KVQ_DTIProcessing::GlobalfMRIandDTIConnInfoNew,
                                &KVQ_DTIProcessing::GlobalfMRIandDTIConnInfoIntra,
                                &KVQ_DTIProcessing::GlobalfMRIandDTIConnInfoInter})
            Use(dti, summary, fc, fibres, distances, kWholeBrainNodes, sums);
    } else if (failure.empty()) {
        __builtin_trap();
    }
    return 0;
}
