/*
 * Keeps one process-wide list behind a mutex, with at most one note per job address. OwedNotes
 * hands out copies, so a caller can run a `told` callback after the lock is released, and that
 * callback may itself call SetOwedNote without deadlocking.
 */
#include "platform/OwedNotes.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

struct Owed {
    std::mutex mutex;
    std::vector<std::pair<const void*, OwedNote>> notes;
};

Owed& TheOwed() {
    static Owed owed;
    return owed;
}

}  // namespace

void SetOwedNote(const void* job, const std::string& note, std::function<void()> told) {
    Owed& owed = TheOwed();
    std::lock_guard<std::mutex> lock(owed.mutex);
    const auto of = std::find_if(owed.notes.begin(), owed.notes.end(), [job](const auto& kept) { return kept.first == job; });
    if (note.empty()) {
        if (of != owed.notes.end()) owed.notes.erase(of);
    } else if (of != owed.notes.end()) {
        // Overwriting in place keeps the job's position; a job that cleared its note and owes
        // again joins at the end.
        of->second = {note, std::move(told)};
    } else {
        owed.notes.emplace_back(job, OwedNote{note, std::move(told)});
    }
}

std::vector<OwedNote> OwedNotes() {
    Owed& owed = TheOwed();
    std::lock_guard<std::mutex> lock(owed.mutex);
    std::vector<OwedNote> notes;
    for (const auto& kept : owed.notes) notes.push_back(kept.second);
    return notes;
}
