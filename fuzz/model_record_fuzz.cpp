// The record beside a model file ("<file>.from", core/ModelResultRecord.h), on any bytes (a person may
// edit, cut or copy it), with or without the lines of the series read (below the study with their
// digests, or by absolute path as written before digests): read for a model file in the scratch
// folder. The first byte chooses the form: even, the input is the record's lines after those that tie
// it to the file (so they match it and the rest of the record is read); odd, the input is the whole
// record (whose time is never the scratch file's: a record of its 16 bytes and their digest vouches
// for it as for a copy that kept no times). A record read back is written again as the program writes
// one and must read back as the same origin.

#include "core/FileStamp.h"
#include "core/ModelResultRecord.h"
#include "scratch_files.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace {

// The model file the records are read for, written once, and the lines that tie a record to it.
const std::filesystem::path& ModelFile(std::string& tie, StampedFile& stamped) {
    static std::string lines;
    static StampedFile stamp;
    static const std::filesystem::path file = [] {
        const uint8_t bytes[16] = {1, 2, 3, 4};
        std::filesystem::path written = WriteScratchFile("BAMatrixSynchCConn.dat", bytes, sizeof bytes);
        struct stat status {};
        if (::stat(written.c_str(), &status) != 0) __builtin_trap();
        char time[48];
        std::snprintf(time, sizeof time, "%lld.%09ld", static_cast<long long>(status.st_mtim.tv_sec),
                      static_cast<long>(status.st_mtim.tv_nsec));
        lines = "Velmoran model result\nfile: BAMatrixSynchCConn.dat\nbytes: 16\nwritten: " + std::string(time) + "\n";
        stamp = StampedFile{"BAMatrixSynchCConn.dat", sizeof bytes, time, DigestOfBytes(bytes, sizeof bytes)};
        return written;
    }();
    tie = lines;
    stamped = stamp;
    return file;
}

bool SameOrigin(const ModelOrigin& a, const ModelOrigin& b) {
    return a.step == b.step && a.study == b.study && a.subjects == b.subjects && a.atlas == b.atlas &&
           a.timePoints == b.timePoints && a.settings == b.settings && a.series == b.series;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string tie;
    StampedFile stamp;
    const std::filesystem::path& file = ModelFile(tie, stamp);
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string record = (data[0] % 2 == 0 ? tie : std::string()) + rest;
    WriteScratchFile(ModelRecordPath(file).filename().string(), reinterpret_cast<const uint8_t*>(record.data()),
                     record.size());
    const std::optional<ModelOrigin> origin = ReadModelOrigin(file);
    if (!origin) return 0;

    const std::string again = ModelRecordText(*origin, stamp);
    WriteScratchFile(ModelRecordPath(file).filename().string(), reinterpret_cast<const uint8_t*>(again.data()),
                     again.size());
    const std::optional<ModelOrigin> reread = ReadModelOrigin(file);
    if (!reread || !SameOrigin(*origin, *reread)) __builtin_trap();
    return 0;
}
