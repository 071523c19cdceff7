// The record Detrend writes beside its outputs of what they were made from ("velmoran-detrend.from",
// core/DetrendRecord.h), on any bytes (a person may edit, cut or copy it): read from a subject folder
// of the scratch folder. A record read is written again as the program writes one and must read back
// the same. Its seeds are records the first study's Detrend wrote, with digests and (earlier) without.

#include "core/DetrendRecord.h"
#include "scratch_files.h"

#include <cstdint>
#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path record = WriteScratchFile("velmoran-detrend.from", data, size);
    const std::optional<DetrendRecord> read = ReadDetrendRecord(record.parent_path());
    if (!read) return 0;
    const std::optional<DetrendRecord> again = ParseDetrendRecord(DetrendRecordText(*read));
    if (!again || again->read != read->read || again->wrote != read->wrote || again->skipped != read->skipped)
        __builtin_trap();
    return 0;
}
