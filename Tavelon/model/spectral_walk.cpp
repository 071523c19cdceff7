// The frequency-domain propagation walk (spectral_walk.h).
#include "model/spectral_walk.h"

#include <algorithm>

namespace tavelon {

// Works out which regions a propagation pass updates, then applies the update to a range of bins.
// The target counted here feeds the stop test of WalkOrder, whose order is replayed by calling
// UpdateBins region by region. The indexes in the lists are used unchecked, so they must already
// lie inside 0 to n - 1. A driven region with inputs is counted by the loop, so it is added only
// when it has none.
int WalkTargetCount(const DCMIOBAENCODEPAR* lists, int n, int r, bool includeDriven) {
    int target = 0;
    for (int i = 0; i < n; ++i)
        if (lists[i].nCount[0] > 0 || lists[i].nCount[1] > 0) ++target;
    if (includeDriven && lists[r].nCount[0] == 0 && lists[r].nCount[1] == 0) ++target;
    return target;
}

std::vector<int> WalkOrder(const DCMIOBAENCODEPAR* lists, int n, const std::vector<int>& starts, WalkStopRule rule,
                           int target) {
    std::vector<int> order;
    std::vector<char> flagged(n, 0);
    std::vector<int> frontier(n, 0), reached(n, 0);
    int count = 0;
    // Flagging the first start keeps it out of the order and counts it towards the target; starts
    // must not be empty under this rule.
    if (rule == WalkStopRule::TargetOrNoNewRegion) {
        flagged[starts.front()] = 1;
        count = 1;
    }
    for (int r : starts) frontier[r] = 1;
    int previous = target;
    for (;;) {
        int newlyFlagged = 0;
        for (int l = 0; l < n; ++l) {
            if (frontier[l] <= 0) continue;
            // List 2 goes before list 3, and regions in ascending index, because this sequence
            // becomes the update order.
            for (int list = 2; list < 4; ++list)
                for (int e = 0; e < lists[l].nCount[list]; ++e) {
                    const int o = lists[l].nIndex[list][e];
                    if (!flagged[o]) {
                        flagged[o] = 1;
                        order.push_back(o);
                        ++newlyFlagged;
                    }
                    // Regions flagged earlier are carried into the next step too; only whether the
                    // number is above 0 matters.
                    ++reached[o];
                }
        }
        frontier.swap(reached);
        std::fill(reached.begin(), reached.end(), 0);
        count += newlyFlagged;
        if (rule == WalkStopRule::TargetOrNoNewRegion) {
            // Tested after a whole step, so the count can jump past the target (2 to 4 with a
            // target of 3); the walk then runs until a step flags nothing.
            if (count == target || newlyFlagged == 0) break;
        } else {
            // A step that flags nothing leaves the count unchanged, so the walk always ends.
            if (count == previous || newlyFlagged == 0) break;
            previous = count;
        }
    }
    return order;
}

void UpdateBins(const DCMIOBAENCODEPAR& lists, COMPLEX* spectra, const DCMREGPAR& record, int g, int begin, int end,
                const complex_double* stimulus, bool withInput, double weight) {
    complex_double* y = spectra[g].pstSpectrum;
    for (int k = begin; k < end; ++k) {
        // Sums are held locally and stored at the end, so a region that lists itself contributes
        // its old value.
        double re = y[k].dbRe, im = y[k].dbIm;
        for (int j = 0; j < lists.nCount[0]; ++j) {
            const complex_double& x = spectra[lists.nIndex[0][j]].pstSpectrum[k];
            re += record.fCoef[0][j] * x.dbRe;
            im += record.fCoef[0][j] * x.dbIm;
        }
        for (int l = 0; l < lists.nCount[1]; ++l) {
            const complex_double& z = spectra[lists.nIndex[1][l]].pstSpectrum[k];
            re -= record.fCoef[1][l] * z.dbRe;
            im -= record.fCoef[1][l] * z.dbIm;
        }
        if (withInput) {
            re += record.dbInputRe[k];
            im += record.dbInputIm[k];
        }
        if (stimulus != nullptr) {
            re += weight * stimulus[k].dbRe;
            im += weight * stimulus[k].dbIm;
        }
        // Only the range that contains bin 0 adds the constant, so splitting the bins into chunks
        // adds it once.
        if (k == 0) re += record.fConstant;
        y[k].dbRe = re;
        y[k].dbIm = im;
    }
}

}  // namespace tavelon
