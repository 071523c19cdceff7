// The facade's statistics methods.
#include "KVQ_fMRIProcessing.h"
#include "QZ_fMRIProcessing.h"
#include "frame/facade_forward.h"

void KVQ_fMRIProcessing::QuickSort(float* values, int lo, int hi) {
    ForwardVoid(this, [&](QZ_fMRIProcessing& q) { q.QuickSort(values, lo, hi); });
}
