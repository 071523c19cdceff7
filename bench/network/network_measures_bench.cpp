// network_measures_bench DATA [REPEATS] [aal|local]: our side of the network-measures rows.
//   aal    DATA/AALConn.dat, 40 records of 116 x 116 int32 fibre counts, sparsity 0.2
//   local  DATA/LocalBAConn.dat, one record of 2109 x 2109 int32 fibre counts, sparsity 0.1
// For each record: the structural adjacency, the all-pairs shortest paths and the ten measures
// besides sigma (the peers have no analytic sigma): characteristic and nodal path length, global and
// nodal efficiency, local and nodal local efficiency, degree and nodal degree, clustering,
// betweenness. Reading is not timed. VELMORAN_THREADS=1 gives the one-thread row.
#include "bench_report.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "ostrel/network_measure.h"
#include "velmoran_common/parallel_for.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: network_measures_bench DATA [REPEATS] [aal|local]\n");
        return 2;
    }
    const bool local = argc > 3 && std::strcmp(argv[3], "local") == 0;
    const int n = local ? 2109 : 116;
    const float sparsity = local ? 0.1f : 0.2f;
    const std::string name = local ? "LocalBAConn.dat" : "AALConn.dat";
    const int repeats = RepeatsArgument(argc, argv, 2);
    std::ifstream file(std::string(argv[1]) + "/" + name, std::ios::binary | std::ios::ate);
    const auto bytes = file ? static_cast<size_t>(file.tellg()) : 0;
    const size_t cells = static_cast<size_t>(n) * n;
    const size_t records = bytes / (sizeof(int32_t) * cells);
    std::vector<int32_t> counts(records * cells);
    file.seekg(0);
    file.read(reinterpret_cast<char*>(counts.data()), static_cast<std::streamsize>(counts.size() * 4));
    if (!file || records == 0) {
        std::fprintf(stderr, "cannot read %s/%s\n", argv[1], name.c_str());
        return 1;
    }
    const NetworkMeasure measures[] = {
        NetworkMeasure::GlobalEfficiency,      NetworkMeasure::LocalEfficiency,
        NetworkMeasure::CharacteristicPathLength, NetworkMeasure::NodalPathLength,
        NetworkMeasure::NodalGlobalEfficiency, NetworkMeasure::NodalLocalEfficiency,
        NetworkMeasure::Centrality,            NetworkMeasure::NetworkDegree,
        NetworkMeasure::NetworkClustering,     NetworkMeasure::NodalDegree,
    };
    KVQ_DTIProcessing dti;
    const auto work = [&] {
        double check = 0.0;
        for (size_t r = 0; r < records; ++r) {
            float* adjacency = nullptr;
            float* pathLengths = nullptr;
            int* paths = nullptr;
            dti.ObtainLocalBAAdjMatrix(counts.data() + r * cells, n, n, sparsity, &adjacency);
            dti.ObtainShortestPathInfo(adjacency, n, &paths, &pathLengths);
            for (NetworkMeasure measure : measures) {
                const std::vector<float> values = ComputeNetworkMeasure(measure, adjacency, pathLengths, n);
                if (measure == NetworkMeasure::GlobalEfficiency || measure == NetworkMeasure::LocalEfficiency ||
                    measure == NetworkMeasure::NetworkClustering || measure == NetworkMeasure::Centrality)
                    check += std::accumulate(values.begin(), values.end(), 0.0);
            }
        }
        return check;
    };
    ReportTimes(TimeRepeats(repeats, work), repeats);
    ReportThreads(WorkerThreadCount());
    ReportCheck(work());
    ReportSays(std::to_string(records) + (local ? " local record of 2109 nodes" : " AAL records") + " at sparsity " +
               (local ? "0.1" : "0.2") +
               ": adjacency, all-pairs paths, ten measures (float32 results); check = sum of global + local "
               "efficiency + clustering + betweenness");
    return 0;
}
