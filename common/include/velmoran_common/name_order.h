#pragma once
// The order in which names read to a person: subject folders (Sub2 before Sub10) and a subject's
// volumes (swr_9 before swr_10, swr_999 before swr_1000, swr_1 and swr_001 alike) run in it, so a
// series is the same whether or not its numbers carry zeros in front.

#include <string>

// Compares two names as a person reads them, left to right: a run of digits against a run of
// digits by its value (leading zeros add nothing), other characters folded to upper case as the
// folder listing folds them (HC03 before pt01). Negative, 0 or positive; 0 for names that read alike
// (Sub01 and SUB1). A digit run meets another character as its first digit does, so the comparison
// orders names consistently (a strict weak order).
int CompareNamesAsRead(const std::string& a, const std::string& b);

// The total order of names: as they read, then by their bytes (Sub01 before Sub1 before sub1), so
// the same names always come in the same order.
bool NameBeforeAsRead(const std::string& a, const std::string& b);
