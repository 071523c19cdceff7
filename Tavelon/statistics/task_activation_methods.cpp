// Task activation tests: each region's task-block and rest-block energies compared by the
// two-sample test chosen by Levene's test, corrected over the regions tested, into pActivePar.
#include "QZ_fMRIProcessing.h"
#include "statistics/activation_records.h"

using tavelon::EnergyField;
using tavelon::EnergySamples;

namespace {

size_t Records(int n, int perRegion) { return n > 0 ? static_cast<size_t>(perRegion) * n : 0; }

// Condition A = the first doubles of blocks 0 .. mA - 1, condition B = the second doubles of blocks
// 0 .. mB - 1, into the first n of `records`.
void TestBlocks(const ENERGYPAR* table, int n, int mA, int mB, int direction, const CORRECTPAR& settings,
                bool correct, ACTIVEPAR* records) {
    if (table == nullptr || n < 1) return;
    mA = mA > 0 ? mA : 0;
    mB = mB > 0 ? mB : 0;
    const std::vector<double> a = EnergySamples(table, 0, mA, n, EnergyField::Rest);
    const std::vector<double> b = EnergySamples(table, 0, mB, n, EnergyField::Task);
    tavelon::TwoSampleActivation(a.data(), mA, b.data(), mB, n, direction, settings.nActCorrectMethod,
                                 settings.fActAlpha, correct, records);
}

}  // namespace

ACTIVEPAR* QZ_fMRIProcessing::TaskActiveTwoSTtest(ENERGYPAR* table, int n, int direction, CORRECTPAR* settings) {
    ACTIVEPAR* records = pActivePar.Renew(Records(n, 4));
    if (settings != nullptr)
        TestBlocks(table, n, settings->nGrpSize[0], settings->nGrpSize[1], direction, *settings, true, records);
    return records;
}

ACTIVEPAR* QZ_fMRIProcessing::SingleSubActiveTwoSTtest(ENERGYPAR* table, int n, int direction, CORRECTPAR* settings) {
    ACTIVEPAR* records = pActivePar.Renew(Records(n, 4));
    if (settings != nullptr)
        TestBlocks(table, n, settings->nGrpSize[0], settings->nGrpSize[0], direction, *settings, true, records);
    return records;
}

ACTIVEPAR* QZ_fMRIProcessing::SubjectTaskActiveTtest(ENERGYPAR* table, int n, int direction, CORRECTPAR* settings) {
    ACTIVEPAR* records = pActivePar.Renew(Records(n, 4));
    if (settings != nullptr)
        TestBlocks(table, n, settings->nGrpSize[0], settings->nGrpSize[0], direction, *settings, false, records);
    return records;
}

ACTIVEPAR* QZ_fMRIProcessing::BasicTaskActiveTwoSTtest(ENERGYPAR* table, int n, CORRECTPAR* settings) {
    ACTIVEPAR* records = pActivePar.Renew(Records(n, 1));
    if (settings != nullptr)
        TestBlocks(table, n, settings->nGrpSize[0], settings->nGrpSize[1], 1, *settings, true, records);
    return records;
}
