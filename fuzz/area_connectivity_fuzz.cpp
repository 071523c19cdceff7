// One Brodmann area's per-area files from bytes no one checked: a Pixels file (a record count and
// the records' voxel counts) and a matrix file, checked against each other and read record by
// record as the voxel measures read them, then turned into structural networks and their degree,
// paths and centrality. The first byte says how many 4-byte words of the rest form the Pixels file
// ("BA1Pixels.dat"); what follows them is both "BA1Conn.dat" and "BA1PandNZVale.dat". Negative or
// huge counts, short and long files must give a refusal or records of exactly m x m values, never
// a read past a buffer or an allocation the files cannot back.

#include "core/StructuralConnectivityFiles.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "scratch_files.h"
#include "velmoran_common/message_sink.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

void Touch(const float* values, size_t count) {
    volatile float sum = 0.0f;
    for (size_t i = 0; i < count; ++i) sum = sum + values[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t pixelBytes = std::min<size_t>(size - 1, 4 * static_cast<size_t>(data[0]));
    WriteScratchFile("BA1Pixels.dat", data + 1, pixelBytes);
    WriteScratchFile("BA1Conn.dat", data + 1 + pixelBytes, size - 1 - pixelBytes);
    WriteScratchFile("BA1PandNZVale.dat", data + 1 + pixelBytes, size - 1 - pixelBytes);

    AreaVoxelCounts counts;
    std::string failure;
    if (!CheckAreaFiles(ScratchFolder(), 1, {AreaFile::Correlation, AreaFile::Conn}, counts, failure)) {
        if (failure.empty()) __builtin_trap();
        return 0;
    }
    // The check guarantees the matrix file holds every record.
    if (4 * static_cast<uint64_t>(counts.TotalValues()) > size) __builtin_trap();

    std::string problem;
    AreaMatrixReader fibres, correlations;
    if (!fibres.Open(AreaFilePath(ScratchFolder(), 1, AreaFile::Conn), counts, problem) ||
        !correlations.Open(AreaFilePath(ScratchFolder(), 1, AreaFile::Correlation), counts, problem))
        __builtin_trap();
    RecordingSink sink;
    KVQ_DTIProcessing dti;
    dti.SetMessageSink(&sink);
    std::vector<int32_t> record;
    std::vector<float> values;
    for (int j = 0; j < counts.RecordCount() && j < 4; ++j) {
        const size_t m = static_cast<size_t>(counts.counts[static_cast<size_t>(j)]);
        if (!fibres.ReadNext(record) || record.size() != m * m) __builtin_trap();
        if (!correlations.Read(j, values) || values.size() != m * m) __builtin_trap();
        if (m == 0 || m > 48) continue;
        const int n = static_cast<int>(m);
        float* adjacency = nullptr;
        if (dti.ObtainLocalBAAdjMatrix(record.data(), n, n, 0.5f, &adjacency) != 1) __builtin_trap();
        if (float* degree = dti.NodalDegree(adjacency, n)) Touch(degree, m);
        int* paths = nullptr;
        if (dti.ShortestPath(adjacency, n, &paths) == 1) {
            if (float* centrality = dti.Centrality(paths, n)) Touch(centrality, m);
        }
    }
    return 0;
}
