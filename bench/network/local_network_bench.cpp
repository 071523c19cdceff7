// local_network_bench AREA RECORDS DATA [REPEATS]: our side of the row "local functional network":
// the averaging and the 2 % cut of command 32849 over RECORDS records of a Brodmann area's per-area
// files (area 78 of the prepared data root's 3 mm atlas has 1869 voxels). DATA/local-areas/BA<AREA>*.dat
// are written once by testdata/network/make_area_networks.py (seed 52) when missing; the peer reads
// the same files. Reading the records is not timed; timed is, per record, the processing library's
// positive functional network at sparsity 0.1 summed by voxel pair, then the averages, the cut and
// the drawn matrix.
#include "area_files.h"
#include "bench_report.h"
#include "core/StructuralConnectivityFiles.h"
#include "network/LocalNetworks.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/parallel_for.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: local_network_bench AREA RECORDS DATA [REPEATS]\n");
        return 2;
    }
    const int area = std::atoi(argv[1]);
    const int records = std::atoi(argv[2]);
    const std::filesystem::path folder = std::filesystem::path(argv[3]) / "local-areas";
    const int repeats = RepeatsArgument(argc, argv, 4);
    if (!EnsureAreaFiles(folder, area, records, AreaFile::Pixels)) return 1;
    AreaVoxelCounts counts;
    std::string failure;
    if (!CheckAreaFiles(folder, area, {AreaFile::Correlation}, counts, failure)) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return 1;
    }
    AreaMatrixReader reader;
    reader.Open(AreaFilePath(folder, area, AreaFile::Correlation), counts, failure);
    std::vector<std::vector<float>> correlations(static_cast<size_t>(counts.RecordCount()));
    for (auto& record : correlations) reader.ReadNext(record);
    const int q = counts.LargestCount();

    KVQ_fMRIProcessing processing;
    std::vector<float> drawn;
    const auto work = [&] {
        PairSums sums(q);
        for (int j = 0; j < counts.RecordCount(); ++j) {
            MATRIXINFO settings;
            settings.nNodes = counts.counts[static_cast<size_t>(j)];
            settings.fSparsity = 0.1f;
            settings.nSign = 1;
            settings.nMethod = 0;
            sums.AddEdges(processing.OutputfMRIAdjMatrix(correlations[static_cast<size_t>(j)].data(), &settings),
                          settings.nNodes);
        }
        drawn = ThresholdedFunctionalNetwork(sums.Averages(), q);
    };
    ReportTimes(TimeRepeats(repeats, work), repeats);
    double check = 0.0;
    for (float v : drawn) check += v;
    ReportThreads(WorkerThreadCount());
    ReportCheck(check);
    ReportSays("32849 over " + std::to_string(counts.RecordCount()) + " records of area " + std::to_string(area) +
               " (" + std::to_string(q) + " voxels): per record the positive functional network at sparsity 0.1 "
               "(sort of the listed values), float32 sums by voxel pair, float64 means, the 2 % cut (nth element), "
               "0.001 / v drawn as float32; check = sum of the drawn matrix");
    return 0;
}
