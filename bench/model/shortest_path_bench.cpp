// Timed run: the shortest-path analysis's spreadsheet branch over 40 AAL subjects (RunShortestPathRows:
// per subject the single-subject task activation of 4 chosen regions, the joined and kept links, the
// raw table, the directed path from region 3 to region 17, and the subject's row; the workbook
// written once at the end), on model files testdata/model/activation_display_reference.py writes
// into DATA/shortest_path (not timed) with the default single-mode task signal file. The peer,
// shortest_path_reference.py, reads the same files.
//
//   shortest_path_bench DATA ours REPEATS
#include "bench_report.h"
#include "core/TaskSignalFiles.h"
#include "lumbrid/KVQ_Excel.h"
#include "model/ShortestPathSpreadsheet.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/data_root.h"
#include "velmoran_common/parallel_for.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: shortest_path_bench DATA ours [REPEATS]\n");
        return 2;
    }
    const fs::path root = fs::path(argv[1]) / "shortest_path";
    const int repeats = RepeatsArgument(argc, argv, 3);
    const fs::path stamp = root / "made.txt";
    if (!fs::exists(stamp)) {
        fs::create_directories(root);
        const std::string command = std::string("'" VELMORAN_PYTHON "' '" SHORTEST_PATH_MODEL_SCRIPT "' model '") +
                                    root.string() + "' 116 40 17";
        if (std::system(command.c_str()) != 0) return 1;
        setenv("VELMORAN_DATA_ROOT", root.c_str(), 1);
        fs::create_directories(TaskSignalSingleModePath().parent_path());
        const std::vector<uint8_t> bytes = TaskSignalSingleModeBytes(DefaultSingleModeParadigm());
        std::ofstream(TaskSignalSingleModePath(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::ofstream(stamp) << "40 AAL subjects\n";
    }
    setenv("VELMORAN_DATA_ROOT", root.c_str(), 1);

    ModelAnalysisSettings settings;
    settings.atlas = ModelAtlas::AAL;
    settings.excel = true;
    settings.regions = "1,29,57,85";
    settings.spRegions = "3,17";
    KVQ_fMRIProcessing processing;
    KVQ_DTIProcessing dti;
    KVQ_Excel excel;
    ShortestPathRows rows;
    std::string error;
    bool ok = true;
    const BenchTimes times = TimeRepeats(repeats, [&] {
        ok = ok && RunShortestPathRows(settings, processing, dti, excel, rows, error);
    });
    if (!ok) {
        std::fprintf(stderr, "shortest_path_bench: %s\n", error.c_str());
        return 1;
    }
    int joined = 0;
    for (const float length : rows.lengths) joined += length < 9900.0f;
    ReportTimes(times, repeats);
    ReportThreads(WorkerThreadCount());
    ReportCheck(joined);
    ReportSays("40 subjects x 116 regions: task activation walk + t test, effective table, Dijkstra 3 -> 17, "
               "workbook row (float32); subjects joined");
    return 0;
}
