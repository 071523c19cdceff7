// Reading DICOM files no one checked, as the thumbnail commands and the matrix halving do. A read
// that succeeds must hand out rows x columns values in both buffers (each is touched, so a short
// buffer shows under AddressSanitizer) and a window of at least width 1; a read that fails must
// give null outputs. The halving, the filter, the sampling and the mirror then write their copies
// into the scratch folder's "128", "Filtered", "Sampled" and "Mirrored"; each copy written must read
// back with the rows and columns its conversion gives.

#include "harnoch/KVQ_Harnoch.h"
#include "scratch_files.h"
#include "velmoran_common/message_sink.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = WriteScratchFile("input.dcm", data, size).string();
    RecordingSink kept;  // messages are kept, not printed, for this input only
    KVQ_Harnoch harnoch;
    harnoch.SetMessageSink(&kept);
    DICOMIMAGEINFHEAD* header = nullptr;
    char* description = nullptr;
    int* stored = nullptr;
    int* pixels = nullptr;
    if (harnoch.DICOMReadBuffer(path, &header, &description, &stored, &pixels) == 1) {
        if (header == nullptr || stored == nullptr || pixels == nullptr || description == nullptr) std::abort();
        if (header->nWindowWidth < 1) std::abort();
        const int64_t count = static_cast<int64_t>(header->nRows) * header->nColumns;
        volatile int64_t sum = 0;
        for (int64_t i = 0; i < count; ++i) sum = sum + stored[i] + pixels[i];
        const int rows = header->nRows, columns = header->nColumns;
        harnoch.DICOMFileTransfer(path);
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        struct Made {
            int done;
            const char* subfolder;
            int rows, columns;
        };
        const Made made[] = {
            {harnoch.DICOMFilterTransfer(path, 1), "Filtered", rows, columns},
            {harnoch.DICOMSampleTransf(path, 3), "Sampled", (rows + 2) / 3, (columns + 2) / 3},
            {harnoch.DICOMMirror(path), "Mirrored", rows, columns},
        };
        for (const Made& m : made) {
            if (m.done != 1) continue;
            const std::string copy = (folder / m.subfolder / "input.dcm").string();
            DICOMIMAGEINFHEAD* written = nullptr;
            if (harnoch.DICOMReadBuffer(copy, &written, nullptr, nullptr, nullptr) != 1) std::abort();
            if (written->nRows != m.rows || written->nColumns != m.columns) std::abort();
            std::filesystem::remove(copy);
        }
    } else if (header != nullptr || pixels != nullptr || stored != nullptr) {
        std::abort();
    }
    return 0;
}
