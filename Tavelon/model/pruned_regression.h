#pragma once
// One pruning step of the pruned regressions, on its own for its tests.

#include "velmoran_common/records.h"

namespace tavelon {

// Prunes lists 0 and 1 of the n working records by the coefficients a regression pass gave them. A
// list with at least one negative coefficient keeps only its entries with a positive one (an entry
// of exactly 0 leaves with the negatives), each taking its coefficient as its value; a list without
// a negative coefficient stays as it was, zero coefficients included. Returns the number of negative
// coefficients.
int DropNegativeInputs(int n, const MLREGPAR* result, DCMIOBAENCODEPAR* working);

}  // namespace tavelon
