// The records of stamped files kept beside results (core/StampedFileRecord.h: Detrend's
// "velmoran-detrend.from", core/DetrendRecord.h, and Cov Out's "velmoran-covout.wrote",
// core/CovOutRecord.h), on any bytes (a person may edit, cut or copy them): each read from a subject
// folder of the scratch folder. A record read is written again as the program writes one and must
// read back the same; one that is there but is not read must say why. Its seeds are records the first
// study's Detrend wrote, with digests and (earlier) without, and the record Cov Out wrote beside its
// residuals.

#include "core/CovOutRecord.h"
#include "core/DetrendRecord.h"
#include "core/StampedFileRecord.h"
#include "scratch_files.h"

#include <cstdint>
#include <optional>
#include <string>

namespace {

// A record found in `file` read back the same from its own text; a record there and not read says why.
void ReadBackTheSame(const FoundStampedFileRecord& found, const std::string& firstLine) {
    if (!found.There() || (!found.record && found.unreadable.empty())) __builtin_trap();
    if (!found.record) return;
    const std::optional<StampedFileRecord> again =
        ParseStampedFileRecord(firstLine, StampedFileRecordText(firstLine, *found.record));
    if (!again || again->read != found.record->read || again->wrote != found.record->wrote ||
        again->skipped != found.record->skipped)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path record = WriteScratchFile("velmoran-detrend.from", data, size);
    const FoundStampedFileRecord detrend = FindDetrendRecord(record.parent_path());
    ReadBackTheSame(detrend, "Velmoran detrend record");
    if (detrend.record.has_value() != ReadDetrendRecord(record.parent_path()).has_value()) __builtin_trap();
    const std::filesystem::path covOut = WriteScratchFile("velmoran-covout.wrote", data, size);
    ReadBackTheSame(FindStampedFileRecord(covOut, kCovOutRecordFirstLine), kCovOutRecordFirstLine);
    return 0;
}
