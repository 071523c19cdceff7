// structure_function_bench DATA [REPEATS]: our side of the structure-function row: the per-area
// summary (KVQ_DTIProcessing::ObtainfMRIandDTIInfo) of the 20 records of Brodmann area 78 (1869
// voxels on the prepared data root's 3 mm atlas; records keep 1867..1869 of them).
// DATA/areas20/BA78*.dat are written once by testdata/network/make_area_networks.py (20 records,
// seed 52) when missing; the peer (structure_function_numpy.py) reads the same files. Reading is
// untimed; timed is one summary of every record.
#include "area_files.h"
#include "bench_report.h"
#include "core/StructuralConnectivityFiles.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "velmoran_common/parallel_for.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: structure_function_bench DATA [REPEATS]\n");
        return 2;
    }
    constexpr int kArea = 78;
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "areas20";
    const int repeats = RepeatsArgument(argc, argv, 2);
    if (!EnsureAreaFiles(folder, kArea, 20, AreaFile::EulerDist)) return 1;
    AreaVoxelCounts counts;
    std::string failure;
    if (!CheckAreaFiles(folder, kArea, {AreaFile::Correlation, AreaFile::Conn, AreaFile::EulerDist}, counts, failure)) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return 1;
    }
    const int records = counts.RecordCount();
    std::vector<std::vector<float>> fc(static_cast<size_t>(records)), dist(static_cast<size_t>(records));
    std::vector<std::vector<int32_t>> fibres(static_cast<size_t>(records));
    AreaMatrixReader readers[3];
    readers[0].Open(AreaFilePath(folder, kArea, AreaFile::Correlation), counts, failure);
    readers[1].Open(AreaFilePath(folder, kArea, AreaFile::Conn), counts, failure);
    readers[2].Open(AreaFilePath(folder, kArea, AreaFile::EulerDist), counts, failure);
    for (int j = 0; j < records; ++j) {
        readers[0].Read(j, fc[static_cast<size_t>(j)]);
        readers[1].Read(j, fibres[static_cast<size_t>(j)]);
        readers[2].Read(j, dist[static_cast<size_t>(j)]);
    }

    KVQ_DTIProcessing dti;
    double check = 0.0;
    const auto summariseAll = [&] {
        check = 0.0;
        dti.fMRIandDTIInfInitialize();
        for (int j = 0; j < records; ++j) {
            RATIOPAR* r = nullptr;
            const size_t s = static_cast<size_t>(j);
            dti.ObtainfMRIandDTIInfo(fc[s].data(), fibres[s].data(), dist[s].data(), counts.counts[s], &r);
            if (r != nullptr) check += r->fValue1 + r->fValue2 + r->fValue3 + r->fValue4;
        }
        dti.fMRIandDTIInfUninitialize();
    };
    ReportTimes(TimeRepeats(repeats, summariseAll), repeats);
    summariseAll();
    ReportThreads(WorkerThreadCount());
    ReportCheck(check);
    ReportSays("ObtainfMRIandDTIInfo of " + std::to_string(records) + " records of area 78 (" +
               std::to_string(counts.LargestCount()) +
               " voxels): one pass over the pairs r < c in 32 row blocks on all cores, double sums, 1 mm "
               "distance bins and fibre-count bins, Pearson r; check = sum of the four values of every record");
    return 0;
}
