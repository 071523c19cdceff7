// The fibre-connectivity files ("BAConn.dat" and its kind: headerless int32 count records) from
// bytes no one checked, read and measured as the network dialog does. The first byte picks the node
// count (2..17) and the second the sparsity (0..1.2); the rest is the file. Any counts (negative,
// huge, all zero) must give adjacency and measures of the record or a refusal, never a read past a
// buffer; a file cut inside a record is refused whole; every buffer handed out is released
// (LeakSanitizer checks nothing stays).

#include "graph/graph_measures.h"
#include "core/StructuralConnectivityFiles.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "scratch_files.h"
#include "velmoran_common/message_sink.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Touch(const float* values, size_t count) {
    volatile float sum = 0.0f;
    for (size_t i = 0; i < count; ++i) sum = sum + values[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int nodes = 2 + data[0] % 16;
    const float sparsity = static_cast<float>(data[1]) / 255.0f * 1.2f;
    const std::string path = WriteScratchFile("conn.dat", data + 2, size - 2).string();

    ConnectivityRecordReader reader;
    std::string problem;
    const int64_t recordBytes = int64_t{4} * nodes * nodes;
    const bool whole = static_cast<int64_t>(size - 2) % recordBytes == 0;
    // A file cut inside a record is refused whole, naming itself; a whole one opens.
    if (!reader.Open(path, nodes, problem)) {
        if (whole || problem.find(path) == std::string::npos) __builtin_trap();
        return 0;
    }
    if (!whole) __builtin_trap();
    const int64_t expected = CompleteRecordCount(static_cast<int64_t>(size - 2), recordBytes);
    if (reader.RecordCount() != expected) __builtin_trap();

    RecordingSink sink;
    KVQ_DTIProcessing dti;
    dti.SetMessageSink(&sink);
    std::vector<int32_t> counts;
    const size_t cells = static_cast<size_t>(nodes) * nodes;
    for (int64_t record = 0; record < reader.RecordCount() && record < 3; ++record) {
        if (!reader.Read(record, counts) || counts.size() != cells) __builtin_trap();
        float* adjacency = nullptr;
        if (dti.ObtainAdjMatrix(counts.data(), nodes, nodes, sparsity, &adjacency) != 1) continue;
        Touch(adjacency, cells);
        int* paths = nullptr;
        float* lengths = nullptr;
        if (dti.ObtainShortestPathInfo(adjacency, nodes, &paths, &lengths) == 1) {
            Touch(lengths, cells);
            std::vector<float> nodal(static_cast<size_t>(nodes));
            ostrel::NodalEfficiency(lengths, nodes, nodal.data());
            ostrel::NodalLocalEfficiency(adjacency, nodes, nodal.data());
            ostrel::NodalClustering(adjacency, nodes, nodal.data());
            volatile double sigma = ostrel::SmallWorldness(adjacency, nodes) + ostrel::CharacteristicPathLength(lengths, nodes);
            (void)sigma;
            if (float* centrality = dti.Centrality(paths, nodes)) Touch(centrality, static_cast<size_t>(nodes));
        }
    }
    return 0;
}
