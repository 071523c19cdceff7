// The lock file of a fixed folder of the data root (core/fixedfolders/LockFileText.h), on any bytes (a person may
// edit or cut it): its record and its untold moves are read apart, no record line is read as a move,
// and the moves written back read back as they were, with the record's study unchanged. An
// unfinished run put in the record reads back as it was, and taken away leaves none, the study
// unchanged. Any text kept on one line comes back whole.

#include "core/fixedfolders/FixedFolderLock.h"
#include "core/fixedfolders/FixedFolderStudy.h"
#include "core/fixedfolders/LockFileText.h"
#include "core/OneLineText.h"
#include "scratch_files.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteScratchFile(".fixed.lock", data, size);
    LockRefusal refusal;
    const std::unique_ptr<FixedFolderLock> lock = FixedFolderLock::Take(ScratchFolder() / "fixed", FolderUse::Write, refusal);
    if (!lock) __builtin_trap();
    const std::string record = lock->Text();
    const std::vector<UntoldMove> moves = lock->UntoldMoves();
    const std::string study = RecordedStudy(record);
    StudyBeingWritten(record);
    if (record.find("\nuntold move: ") != std::string::npos || record.rfind("untold move: ", 0) == 0) __builtin_trap();

    lock->WriteUntoldMoves(moves);
    const std::vector<UntoldMove> again = lock->UntoldMoves();
    if (again.size() != moves.size()) __builtin_trap();
    for (size_t m = 0; m < moves.size(); ++m)
        if (again[m].into != moves[m].into || again[m].note != moves[m].note) __builtin_trap();
    if (RecordedStudy(lock->Text()) != study) __builtin_trap();

    const std::string text(reinterpret_cast<const char*>(data), size);
    UnfinishedRunOf(record);
    const UnfinishedRun run{text, text, static_cast<int>(size), -static_cast<int>(size)};
    const std::optional<UnfinishedRun> marked = UnfinishedRunOf(WithUnfinishedRun(record, run));
    if (!marked || marked->what != run.what || marked->study != run.study || marked->written != run.written ||
        marked->subjects != run.subjects)
        __builtin_trap();
    if (RecordedStudy(WithUnfinishedRun(record, run)) != study ||
        RecordedStudy(WithUnfinishedRun(record, std::nullopt)) != study ||
        UnfinishedRunOf(WithUnfinishedRun(record, std::nullopt)))
        __builtin_trap();
    const std::string line = OnOneLine(text);
    if (line.find('\n') != std::string::npos || line.find('\t') != std::string::npos || FromOneLine(line) != text)
        __builtin_trap();
    return 0;
}
