// Reading DICOM files no one checked, as the thumbnail commands and the matrix halving do. A read
// that succeeds must hand out rows x columns values in both buffers (each is touched, so a short
// buffer shows under AddressSanitizer) and a window of at least width 1; a read that fails must
// give null outputs. The halving then writes its copy into the scratch folder's "128".

#include "harnoch/KVQ_Harnoch.h"
#include "scratch_files.h"
#include "velmoran_common/message_sink.h"

#include <cstdint>
#include <cstdlib>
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
        harnoch.DICOMFileTransfer(path);
    } else if (header != nullptr || pixels != nullptr || stored != nullptr) {
        std::abort();
    }
    return 0;
}
