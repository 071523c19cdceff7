// Energy tests: one-sample tests of region energies and activation values across subjects, and
// two-sample tests of rest against task energies (one group) or of rest-minus-task differences (two
// groups), each corrected over the regions tested.
//
// Energy stacks hold the subjects of the four groups in order (element s * n + r); the tested
// groups are one, two and four, each read from its own place. No test writes into the caller's
// stack, and the activation test leaves pConnMatrix and pEnergyTest to the callers that filled them.
#include "QZ_fMRIProcessing.h"
#include "statistics/activation_records.h"
#include "statistics/connection_tests.h"
#include "statistics/region_tests.h"

#include <vector>

using tavelon::EnergyField;
using tavelon::EnergySamples;
using tavelon::GroupLayout;

namespace {

constexpr int kEnergyTestedGroups[3] = {0, 1, 3};

size_t Count(int n, int perRegion) { return n > 0 ? static_cast<size_t>(perRegion) * n : 0; }

// Single-precision copies of one value per element of the tested groups' subjects, subject-major,
// group one's subjects first; `first` receives where each tested group starts in the copies.
template <typename Value>
void CopyTestedGroups(const GroupLayout& layout, int n, Value&& value, float* copies, int first[3]) {
    int next = 0;
    for (int k = 0; k < 3; ++k) {
        const int g = kEnergyTestedGroups[k];
        first[k] = next;
        for (int s = 0; s < layout.size[g]; ++s, ++next)
            for (int r = 0; r < n; ++r)
                copies[static_cast<size_t>(next) * n + r] =
                    static_cast<float>(value(static_cast<size_t>(layout.first[g] + s) * n + r));
    }
}

int TestedSubjects(const GroupLayout& layout) {
    return layout.size[kEnergyTestedGroups[0]] + layout.size[kEnergyTestedGroups[1]] + layout.size[kEnergyTestedGroups[2]];
}

// Writes the t of each significant region to result[r].
void KeepSignificant(const tavelon::RegionTests& tests, int method, float alpha, float* result) {
    const std::vector<char> significant = tavelon::SignificantRegions(tests, method, alpha);
    for (size_t r = 0; r < significant.size(); ++r)
        if (significant[r]) result[r] = tests.t[r];
}

}  // namespace

float* QZ_fMRIProcessing::FEnergyOneSTtest(double* stack, int n, int /*unused*/, CORRECTPAR* settings) {
    float* result = pEnergyTest.Renew(Count(n, 3));
    if (stack == nullptr || n < 1 || settings == nullptr) {
        pConnMatrix.Renew(0);
        return result;
    }
    const GroupLayout layout = tavelon::GroupLayoutOf(*settings);
    float* copies = pConnMatrix.Renew(Count(n, TestedSubjects(layout)));
    int first[3];
    CopyTestedGroups(layout, n, [&](size_t e) { return stack[e]; }, copies, first);
    for (int k = 0; k < 3; ++k) {
        const tavelon::RegionTests tests = tavelon::OneSampleRegionTests(
            copies + static_cast<size_t>(first[k]) * n, layout.size[kEnergyTestedGroups[k]], n);
        KeepSignificant(tests, settings->nCorrectMethod, settings->fAlpha, result + static_cast<size_t>(k) * n);
    }
    return result;
}

float* QZ_fMRIProcessing::Rest_ActivityOneSTest(ENERGYPAR* stack, int n, CORRECTPAR* settings) {
    float* result = pEnergyTest.Renew(Count(n, 1));
    if (stack == nullptr || n < 1 || settings == nullptr) {
        pConnMatrix.Renew(0);
        return result;
    }
    const GroupLayout layout = tavelon::GroupLayoutOf(*settings);
    const int subjects = TestedSubjects(layout);
    float* copies = pConnMatrix.Renew(Count(n, subjects));
    int first[3];
    CopyTestedGroups(layout, n, [&](size_t e) { return stack[e].dbRest; }, copies, first);
    KeepSignificant(tavelon::OneSampleRegionTests(copies, subjects, n), settings->nCorrectMethod, settings->fAlpha,
                    result);
    return result;
}

ACTIVEPAR* QZ_fMRIProcessing::GrpActiveOneSTtest(ENERGYPAR* stack, int n, int /*unused*/, CORRECTPAR* settings) {
    ACTIVEPAR* records = pActivePar.Renew(Count(n, 1));
    if (stack == nullptr || n < 1 || settings == nullptr) return records;
    const GroupLayout layout = tavelon::GroupLayoutOf(*settings);
    const int subjects = TestedSubjects(layout);
    std::vector<float> copies(Count(n, subjects));
    int first[3];
    CopyTestedGroups(layout, n, [&](size_t e) { return stack[e].dbActivation; }, copies.data(), first);
    const tavelon::RegionTests tests = tavelon::OneSampleRegionTests(copies.data(), subjects, n);
    const std::vector<char> significant =
        tavelon::SignificantRegions(tests, settings->nActCorrectMethod, settings->fActAlpha);
    for (int r = 0; r < n; ++r)
        if (significant[r]) records[r].fValue = tests.t[r];
    return records;
}

float* QZ_fMRIProcessing::FEnergyTwoSTtest(ENERGYPAR* stack, int n, int direction, CORRECTPAR* settings) {
    float* result = pEnergyTest.Renew(Count(n, 3));
    if (stack == nullptr || n < 1 || settings == nullptr) return result;
    const int m = settings->nGrpSize[0] > 0 ? settings->nGrpSize[0] : 0;
    const std::vector<double> rest = EnergySamples(stack, 0, m, n, EnergyField::Rest);
    const std::vector<double> task = EnergySamples(stack, 0, m, n, EnergyField::Task);
    KeepSignificant(tavelon::TwoSampleRegionTests(rest.data(), m, task.data(), m, n, direction),
                    settings->nCorrectMethod, settings->fAlpha, result);
    return result;
}

ACTIVEPAR* QZ_fMRIProcessing::ActiveTwoSTtest(ENERGYPAR* stack, int n, int direction, CORRECTPAR* settings) {
    return SingleSubActiveTwoSTtest(stack, n, direction, settings);
}

ACTIVEPAR* QZ_fMRIProcessing::TwoGroupFEyTtest(ENERGYPAR* stack, int n, int direction, CORRECTPAR* settings) {
    ACTIVEPAR* records = pActivePar.Renew(Count(n, 4));
    if (stack == nullptr || n < 1 || settings == nullptr) return records;
    const GroupLayout layout = tavelon::GroupLayoutOf(*settings);
    // The differences go to working storage: the caller's stack stays as it was.
    const std::vector<double> a = EnergySamples(stack, layout.first[0], layout.size[0], n, EnergyField::RestMinusTask);
    const std::vector<double> b = EnergySamples(stack, layout.first[1], layout.size[1], n, EnergyField::RestMinusTask);
    tavelon::TwoSampleActivation(a.data(), layout.size[0], b.data(), layout.size[1], n, direction,
                                 settings->nActCorrectMethod, settings->fActAlpha, true, records);
    return records;
}
