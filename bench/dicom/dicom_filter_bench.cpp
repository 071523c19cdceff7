// dicom_filter_bench COPIES SIZE DATA [REPEATS]: our side of the row "DICOM filter tool": COPIES copies of
// pydicom's CT_small.dcm (128 x 128, 16 bits) in DATA/dicom-copies, each read, filtered with the
// (2 SIZE + 1)^2 window mean and written whole with a new UID into "Filtered" by
// KVQ_Harnoch::DICOMFilterTransfer, one file after another as the tool's steps run them. Making the
// copies is not timed.
#include "bench_report.h"
#include "harnoch/KVQ_Harnoch.h"
#include "velmoran_common/message_sink.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: dicom_filter_bench COPIES SIZE DATA [REPEATS]\n");
        return 2;
    }
    const int copies = std::atoi(argv[1]);
    const int size = std::atoi(argv[2]);
    const std::filesystem::path folder = std::filesystem::path(argv[3]) / "dicom-copies";
    const int repeats = RepeatsArgument(argc, argv, 4);
    const std::filesystem::path source = "/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm";
    std::filesystem::create_directories(folder);
    std::vector<std::string> files;
    for (int i = 0; i < copies; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "CT_%04d.dcm", i);
        const std::filesystem::path copy = folder / name;
        if (!std::filesystem::exists(copy)) std::filesystem::copy_file(source, copy);
        files.push_back(copy.string());
    }
    KVQ_Harnoch harnoch;
    RecordingSink kept;
    harnoch.SetMessageSink(&kept);
    int written = 0;
    ReportTimes(TimeRepeats(repeats,
                            [&] {
                                written = 0;
                                for (const std::string& file : files) written += harnoch.DICOMFilterTransfer(file, size);
                            }),
                repeats);
    // The check: the sum of the first copy's filtered values as the layer reads them back.
    DICOMIMAGEINFHEAD* header = nullptr;
    int* stored = nullptr;
    double check = 0.0;
    if (harnoch.DICOMReadBuffer((folder / "Filtered" / "CT_0000.dcm").string(), &header, nullptr, &stored, nullptr) == 1)
        for (int i = 0; i < header->nRows * header->nColumns; ++i) check += stored[i];
    ReportThreads(1);
    ReportCheck(check);
    ReportSays("DICOMFilterTransfer of " + std::to_string(written) + " copies of CT_small.dcm, size " + std::to_string(size) +
               ": DCMTK read, exact integer window means (prefix sums), new UID, explicit little endian written whole; "
               "check = sum of the first copy's filtered stored values");
    return written == copies ? 0 : 1;
}
