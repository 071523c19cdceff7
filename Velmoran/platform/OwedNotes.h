#pragma once
// What running jobs still owe the person: a line their closing message will tell (where a batch
// moved an earlier study's files). Kept apart from the jobs so that a run which ends without
// waiting for a job (the command runner, once its stop grace is over) tells it all the same. Any
// thread may set and read it.

#include <functional>
#include <string>
#include <vector>

struct OwedNote {
    std::string note;
    std::function<void()> told;  // for whoever tells the note in the job's place, once it is out
};

// What `job` owes now, in place of what it owed before; empty when it owes nothing (told). `told`
// lets the job know that another told it (a batch then lets its lock files forget the moves).
void SetOwedNote(const void* job, const std::string& note, std::function<void()> told = {});
// Every note owed, in the order the jobs first owed one.
std::vector<OwedNote> OwedNotes();
