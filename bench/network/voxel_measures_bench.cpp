// voxel_measures_bench MODE AREA DATA [REPEATS]: our side of the voxel-measure rows, on one record
// of a Brodmann area's per-area files (the 3 mm atlas of the prepared data root: area 77 has 1764
// voxels, area 81 468). DATA/areas/BA<AREA>*.dat are written once by
// testdata/network/make_area_networks.py (one record, seed 52) when missing; the peer reads the
// same files. The record's positive functional network (the processing library's threshold at
// sparsity 0.5, as the voxel commands build it) is made untimed; timed is one call:
//   paths       KVQ_DTIProcessing::ShortestPath (all-pairs shortest paths, the path table)
//   centrality  KVQ_DTIProcessing::Centrality of that table (betweenness)
//   degree      KVQ_DTIProcessing::NodalDegree
#include "area_files.h"
#include "bench_report.h"
#include "core/StructuralConnectivityFiles.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/parallel_for.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: voxel_measures_bench paths|centrality|degree AREA DATA [REPEATS]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const int area = std::atoi(argv[2]);
    const std::filesystem::path folder = std::filesystem::path(argv[3]) / "areas";
    const int repeats = RepeatsArgument(argc, argv, 4);
    if (!EnsureAreaFiles(folder, area, 1, AreaFile::Pixels)) return 1;
    AreaVoxelCounts counts;
    std::string failure;
    if (!CheckAreaFiles(folder, area, {AreaFile::Correlation}, counts, failure) || counts.RecordCount() < 1) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return 1;
    }
    AreaMatrixReader reader;
    std::vector<float> correlations;
    reader.Open(AreaFilePath(folder, area, AreaFile::Correlation), counts, failure);
    reader.Read(0, correlations);
    const int m = counts.counts[0];

    KVQ_fMRIProcessing processing;
    MATRIXINFO settings;
    settings.nNodes = m;
    settings.fSparsity = 0.5f;
    settings.nSign = 1;
    settings.nMethod = 0;
    const float* made = processing.OutputfMRIAdjMatrix(correlations.data(), &settings);
    const std::vector<float> adjacency(made, made + static_cast<size_t>(m) * m);

    KVQ_DTIProcessing dti;
    int* paths = nullptr;
    float* lengths = nullptr;
    dti.ObtainShortestPathInfo(adjacency.data(), m, &paths, &lengths);
    double check = 0.0;
    if (mode == "paths") {
        ReportTimes(TimeRepeats(repeats, [&] { dti.ShortestPath(adjacency.data(), m, &paths); }), repeats);
        dti.ObtainShortestPathInfo(adjacency.data(), m, &paths, &lengths);
        for (size_t e = 0; e < static_cast<size_t>(m) * m; ++e)
            if (lengths[e] < 10000.0f) check += lengths[e];
        ReportSays("ShortestPath of area " + std::to_string(area) + "'s record (" + std::to_string(m) +
                   " voxels, positive functional network at sparsity 0.5): Dijkstra from every voxel, float32 lengths "
                   "summed in double, predecessor table; check = sum of finite path lengths");
    } else if (mode == "centrality") {
        ReportTimes(TimeRepeats(repeats, [&] { dti.Centrality(paths, m); }), repeats);
        const float* c = dti.Centrality(paths, m);
        for (int i = 0; i < m; ++i) check += c[i];
        ReportSays("Centrality of area " + std::to_string(area) + "'s record (" + std::to_string(m) +
                   " voxels): Brandes betweenness of every voxel, all tied paths, normalised; check = sum");
    } else if (mode == "degree") {
        ReportTimes(TimeRepeats(repeats, [&] { dti.NodalDegree(adjacency.data(), m); }), repeats);
        const float* d = dti.NodalDegree(adjacency.data(), m);
        for (int i = 0; i < m; ++i) check += d[i];
        ReportSays("NodalDegree of area " + std::to_string(area) + "'s record (" + std::to_string(m) +
                   " voxels): binary degree as float32; check = sum");
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    ReportThreads(mode == "degree" ? 1 : WorkerThreadCount());
    ReportCheck(check);
    return 0;
}
