// Timed run: a result workbook of 100 subjects x 116 region values handed over one subject at a time,
// as a batch does (KVQ_Excel::OutputMaskExcel per subject, then FinishResultWorkbook), beside
// result_workbook_reference.py (openpyxl's write_only workbook writing the same rows once).
//
//   lumbrid_result_workbook_bench interval|every REPEATS
// "interval": written every 30 s and at the finish (as the batches run; this run ends before 30 s,
// so once); "every": rewritten after every subject (the default of the object).
#include "bench_report.h"
#include "lumbrid/KVQ_Excel.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2 || (std::string(argv[1]) != "interval" && std::string(argv[1]) != "every")) {
        std::fprintf(stderr, "usage: lumbrid_result_workbook_bench interval|every REPEATS\n");
        return 2;
    }
    const bool interval = std::string(argv[1]) == "interval";
    constexpr int kSubjects = 100, kRegions = 116;
    std::string folder = (std::filesystem::temp_directory_path() / "result-workbook-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) return 1;
    const std::filesystem::path path = std::filesystem::path(folder) / "GrayMatterVolumeAAL.xlsx";
    std::vector<std::string> names;
    for (int s = 1; s <= kSubjects; ++s) names.push_back("Sub" + std::to_string(s));
    std::vector<float> values(static_cast<size_t>(kSubjects) * kRegions);
    double check = 0.0;
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<float>(i) + 0.25f;
        check += values[i];
    }
    // The program frees image buffers of a few megabytes long before a batch writes its workbook
    // (every subject's series and masks), which moves glibc's dynamic trim threshold above the
    // spreadsheet library's short-lived zlib buffers; a fresh process has not, and would hand
    // those back to the kernel after every zip entry. Free one such buffer, as the program has.
    bool ok = true;
    {
        std::vector<char> image(4 << 20, 1);
        ok = image[12345] == 1;
    }
    const BenchTimes times = TimeRepeats(RepeatsArgument(argc, argv, 2), [&] {
        KVQ_Excel excel;
        if (interval) excel.SetResultWorkbookWriteInterval(std::chrono::seconds(30));
        excel.BeginResultWorkbook(path, names);
        for (int s = 0; s < kSubjects; ++s)
            ok &= excel.OutputMaskExcel(values.data() + static_cast<size_t>(s) * kRegions, kRegions, s, 0) == 1;
        ok &= excel.FinishResultWorkbook() == 1;
    });
    std::filesystem::remove_all(folder);
    if (!ok) return 1;
    ReportTimes(times, RepeatsArgument(argc, argv, 2));
    ReportThreads(1);
    ReportCheck(check);
    ReportSays(std::string("result workbook, 100 x 116 float32 values as numbers, ") +
               (interval ? "written at the finish" : "rewritten after every subject"));
    return 0;
}
