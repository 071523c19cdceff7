// network_measures_bench DATA [REPEATS]: our side of the network-measures row. DATA/AALConn.dat
// holds 40 records of 116 x 116 int32 fibre counts; for each record the structural adjacency at
// sparsity 0.2, the all-pairs shortest paths and the ten measures besides sigma (the peer has no
// analytic sigma): characteristic and nodal path length, global and nodal efficiency, local and
// nodal local efficiency, degree and nodal degree, clustering, betweenness. Reading is not timed.
#include "bench_report.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "ostrel/network_measure.h"
#include "velmoran_common/parallel_for.h"

#include <cstdint>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: network_measures_bench DATA [REPEATS]\n");
        return 2;
    }
    constexpr int n = 116;
    const int repeats = RepeatsArgument(argc, argv, 2);
    std::ifstream file(std::string(argv[1]) + "/AALConn.dat", std::ios::binary | std::ios::ate);
    const auto bytes = static_cast<size_t>(file.tellg());
    const size_t records = bytes / (sizeof(int32_t) * n * n);
    std::vector<int32_t> counts(records * n * n);
    file.seekg(0);
    file.read(reinterpret_cast<char*>(counts.data()), static_cast<std::streamsize>(counts.size() * 4));
    if (!file || records == 0) {
        std::fprintf(stderr, "cannot read %s/AALConn.dat\n", argv[1]);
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
            dti.ObtainLocalBAAdjMatrix(counts.data() + r * n * n, n, n, 0.2f, &adjacency);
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
    ReportSays(std::to_string(records) +
               " AAL records at sparsity 0.2: adjacency, all-pairs paths, ten measures (float32 results); check = "
               "sum of global + local efficiency + clustering + betweenness");
    return 0;
}
