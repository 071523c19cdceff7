/*
 * Turns cluster records, point values and voxel counts into one-line report strings. Small number
 * formatters feed the block builders, and the public functions join those blocks, the positive
 * sign before the negative. Cluster lists count from 1: element 0 is never read, and a count is
 * limited to what the list holds before a record is indexed. No state is kept between calls; only
 * ShowActivityNewText carries something from one step to a later one, the SignTotals that
 * NamedClusterBlocks fills.
 */
#include "reports/ActivationReportText.h"

#include "velmoran_common/region_names.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

// Output is cut at 255 characters plus the terminator, so this is for single numbers and
// coordinates; longer text is joined as std::string.
std::string Format(const char* format, ...) {
    char buffer[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    return buffer;
}

std::string Int(int value) { return Format("%d", value); }
std::string Fixed2(float value) { return Format("%0.2f", double(value)); }
std::string Xyz(float x, float y, float z) { return Format("%0.2f,%0.2f,%0.2f", double(x), double(y), double(z)); }
// Differs from Xyz only by the space after each comma: "1.00, 2.00, 3.00" against
// "1.00,2.00,3.00". Cluster lists and totals use Xyz, point values and region records this one, so
// the two cannot be merged without changing the reports.
std::string XyzSpaced(float x, float y, float z) {
    return Format("%0.2f, %0.2f, %0.2f", double(x), double(y), double(z));
}

// A record's list length; the record holds at most 49 entries.
int Listed(const CLUSTEINFOPAR& record) {
    // A negative count reads as 0 and one that is too large as kMaxListedRegions, so the loops
    // over the region lists need no check of their own.
    return std::clamp(record.nRegionCount, 0, CLUSTEINFOPAR::kMaxListedRegions);
}

// Records 1..count that the list really holds.
int Available(const std::vector<CLUSTEINFOPAR>& records, int count) {
    // A list of 5 elements holds records 1..4, so a count of 7 gives 4. The inner max keeps the
    // upper bound at 0 for an empty list, where size - 1 would be -1 and std::clamp needs its low
    // bound not above its high one.
    return std::clamp(count, 0, std::max(0, int(records.size()) - 1));
}

std::string ClusterBlock(int number, const CLUSTEINFOPAR& r) {
    std::string text = ", cluster:  " + Int(number);
    text += ", Total number of voxels:  " + Int(r.nVoxels);
    text += ", Maximum voxel value:  " + Fixed2(r.fPeakValue);
    text += ", responding coordinate x, y, z :   " + Xyz(r.fPeakX, r.fPeakY, r.fPeakZ);
    text += ", average value:   " + Fixed2(ReportAverage(r.fSum, r.nVoxels));
    text += ", BA responding to maximum voxel value:  " + Int(r.nPeakRegion);
    for (int j = 0; j < Listed(r); ++j) {
        text += ", BA:  " + Int(r.nRegions[j]);
        text += ", responding voxel number:  " + Int(r.nRegionVoxels[j]);
    }
    return text;
}

std::string ValueBlock(const char* countLabel, const parvane::PointValues& v, bool withRegionNames) {
    std::string text = countLabel + Int(v.clusterSize);
    text += ", Value of pixel:  " + Format("%f", double(v.pixel));
    text += ", Value of voxel:  " + Format("%f", double(v.voxel));
    text += ", Maximum voxel value:  " + Fixed2(v.peakValue);
    text += ", responding coordinate x, y, z :   " + XyzSpaced(v.peakX, v.peakY, v.peakZ);
    // GetBARegionText takes the text by value and returns it extended, so its result must be used;
    // for a region outside its range the block simply ends after the coordinate.
    if (withRegionNames) return GetBARegionText(text, v.region);
    return text + " , BA:  " + Int(v.region);
}

// The record's plain fields are printed as the right side and its Left fields as the left, each
// with its own count, peak, coordinate and average.
std::string RegionBlock(const CLUSTEINFOPAR& r) {
    std::string text = ": right number of voxel:  " + Int(r.nVoxels);
    text += ", right maximum voxel value:  " + Fixed2(r.fPeakValue);
    text += ", responding coordinate x, y, z :   " + XyzSpaced(r.fPeakX, r.fPeakY, r.fPeakZ);
    text += ", right average voxel value:  " + Fixed2(ReportAverage(r.fSum, r.nVoxels));
    text += ", left number of voxel:  " + Int(r.nLeftVoxels);
    text += ", left maximum voxel value:  " + Fixed2(r.fLeftPeakValue);
    text += ", responding coordinate x, y, z :   " + XyzSpaced(r.fLeftPeakX, r.fLeftPeakY, r.fLeftPeakZ);
    text += ", left average voxel value:  " + Fixed2(ReportAverage(r.fLeftSum, r.nLeftVoxels));
    return text;
}

// One sign's running totals over its clusters: the voxels, and the strongest extreme (from 0: the
// highest peak of the activation, the lowest minimum of the deactivation) with its coordinate.
struct SignTotals {
    // Starting from 0 means a sign without clusters reports an extreme of 0 at 0,0,0, and that a
    // peak must lie above 0, or a minimum below it, to be taken.
    int voxels = 0;
    float extreme = 0, x = 0, y = 0, z = 0;
};

// One sign's clusters with their regions named: each cluster's peak, or its minimum for the
// deactivation, and the regions it touches; "cluster 0" when the sign has none.
std::string NamedClusterBlocks(const std::vector<CLUSTEINFOPAR>& clusters, int count, bool negative,
                               SignTotals& totals) {
    // Returns before totals is touched, so an empty sign adds nothing to the sums. With a count of
    // 1 or more but a list that holds no record, the loop does not run and the text is empty
    // instead.
    if (count < 1) return ", cluster:  0, Total number of voxels:  0";
    const char* valueLabel = negative ? ", Minimum voxel value:  " : ", Maximum voxel value:  ";
    const char* regionLabel =
        negative ? ", BA responding to minimum voxel value:  " : ", BA responding to maximum voxel value:  ";
    std::string text;
    for (int i = 1; i <= Available(clusters, count); ++i) {
        const CLUSTEINFOPAR& r = clusters[size_t(i)];
        // The deactivation takes its value and coordinate from the minimum fields, the activation
        // from the peak fields; the labels above are chosen by the same flag and must stay in
        // step.
        const float value = negative ? r.fMinValue : r.fPeakValue;
        const float x = negative ? r.fMinX : r.fPeakX, y = negative ? r.fMinY : r.fPeakY,
                    z = negative ? r.fMinZ : r.fPeakZ;
        text += ", cluster:  " + Int(i);
        text += ", Total number of voxels:  " + Int(r.nVoxels);
        totals.voxels += r.nVoxels;
        text += valueLabel + Fixed2(value);
        text += ", responding coordinate x, y, z :   " + Xyz(x, y, z);
        text += ", average value:   " + Fixed2(ReportAverage(r.fSum, r.nVoxels));
        text += regionLabel + Int(r.nPeakRegion);
        // The number just printed is followed by its description; the touched regions below are
        // given by description alone, without a number label.
        text = GetBARegionText(text, r.nPeakRegion);
        for (int j = 0; j < Listed(r); ++j) {
            text = GetBARegionText(text, r.nRegions[j]);
            text += ", responding voxel number:  " + Int(r.nRegionVoxels[j]);
        }
        // The comparison is strict, so the first of equal extremes keeps its coordinate: peaks
        // 3.2, 5.1, 5.1 leave 5.1 with the place of cluster 2. For the deactivation, minima -2.5
        // and -4.0 leave -4.0.
        if (negative ? value < totals.extreme : value > totals.extreme) {
            totals.extreme = value;
            totals.x = x, totals.y = y, totals.z = z;
        }
    }
    return text;
}

// Activated voxels over all voxels of both signs: 50 activated of 200 + 300 prints 0.100000. The
// tiny addend keeps the division defined when both voxel counts are 0, so 0 activated then prints
// 0.000000.
std::string Probability(int activated, int negativeVoxels, int positiveVoxels) {
    const double probability = double(activated) / (double(positiveVoxels) + double(negativeVoxels) + 0.000000001);
    return ", The false positive probability (FPP):  " + Format("%0.6f", probability);
}

}  // namespace

// The addend keeps a count of 0 from dividing by zero: sum 0 over 0 voxels gives 0. It lowers
// other averages slightly: 10 over 4 gives 2.49999, printed as 2.50.
float ReportAverage(float sum, int count) { return float(double(sum) / (double(count) + 0.00001)); }

std::string GetBARegionText(std::string text, int index) {
    if (index < 0 || index > kBrodmannRegionCount) return text;
    text += ".   BA index: " + Int(index) + ", responding to brain region: BA ";
    // Must come before the table lookup: for index 0 the position below would be -1, which wraps
    // to a huge size_t.
    if (index == 0) return text + "0 ";
    // Two indexes share one table entry, the odd one left and the even one right: 5 and 6 both
    // give position 2, as (L) and (R). The number printed is the entry's own area, not its
    // position.
    const BrodmannArea& area = BrodmannAreaOrder()[size_t((index + 1) / 2 - 1)];
    text += Int(area.area) + " " + (index % 2 == 1 ? "(L)" : "(R)") + ". " + area.name;
    // The space after the name depends on the index: 1 to 18 have it, 19 to 68 only when even, and
    // from 69 on none. So 19 ends at the name, 20 has the space, 70 has not; text appended by the
    // callers follows directly.
    const bool trailingSpace = index <= 18 || (index <= 68 && index % 2 == 0);
    if (trailingSpace) text += " ";
    return text;
}

std::string ShowActivityText(const std::vector<CLUSTEINFOPAR>& positive, int positiveCount,
                             const std::vector<CLUSTEINFOPAR>& negative, int negativeCount) {
    std::string text = " ";
    // The count is printed as given, while the loop lists only the records present: a count of 7
    // with 5 elements prints 7 and then clusters 1 to 4.
    text += "total number of clusters:  " + Int(positiveCount);
    for (int i = 1; i <= Available(positive, positiveCount); ++i) text += ClusterBlock(i, positive[size_t(i)]);
    text += ".      negative total number of clusters:  " + Int(negativeCount);
    for (int i = 1; i <= Available(negative, negativeCount); ++i) text += ClusterBlock(i, negative[size_t(i)]);
    return text;
}

std::string ShowValueText(const parvane::PointValues& positive, const parvane::PointValues& negative,
                          bool withRegionNames) {
    std::string text = " ";
    text += ValueBlock("total number of clusters:  ", positive, withRegionNames);
    text += ValueBlock(".      Negative total number of clusters:  ", negative, withRegionNames);
    return text;
}

std::string ShowBAText(int area, const CLUSTEINFOPAR& positive, const CLUSTEINFOPAR& negative) {
    std::string text;
    text += " activated voxel in BA   " + Int(area) + RegionBlock(positive);
    text += ".      negative voxel in BA   " + Int(area) + RegionBlock(negative);
    return text;
}

std::string ShowBANewText(int region, const CLUSTEINFOPAR& positive, const CLUSTEINFOPAR& negative) {
    std::string text;
    text = GetBARegionText(text, region) + RegionBlock(positive);
    // The description is repeated before the negative record, as both blocks carry the same labels
    // and no sign. A region outside the known range leaves two bare blocks.
    text = GetBARegionText(text, region) + RegionBlock(negative);
    return text;
}

std::string ShowActivityNewText(const std::vector<CLUSTEINFOPAR>& positive, int positiveCount,
                                const std::vector<CLUSTEINFOPAR>& negative, int negativeCount, int negativeVoxels,
                                int positiveVoxels) {
    std::string text = " ";
    // Filled by reference while the cluster blocks are built, so both NamedClusterBlocks calls
    // must run before the totals are printed.
    SignTotals positiveTotals, negativeTotals;
    text += "total number of clusters:  " + Int(positiveCount);
    text += NamedClusterBlocks(positive, positiveCount, false, positiveTotals);
    text += ".      negative total number of clusters:  " + Int(negativeCount);
    text += NamedClusterBlocks(negative, negativeCount, true, negativeTotals);

    text += ", The total voxel number of positve activation:  " + Int(positiveTotals.voxels);
    text += ", The total voxel number of negative activation:  " + Int(negativeTotals.voxels);
    text += ", The maximum of positve activation:  " + Format("%f", double(positiveTotals.extreme));
    text += ", responding coordinate x, y, z :   " + Xyz(positiveTotals.x, positiveTotals.y, positiveTotals.z);
    text += ", The minimum of negative activation:  " + Format("%f", double(negativeTotals.extreme));
    text += ", responding coordinate x, y, z :   " + Xyz(negativeTotals.x, negativeTotals.y, negativeTotals.z);

    // These counts are the caller's, whereas the similarly labelled totals above were summed over
    // the listed clusters.
    text += "  The total voxel number of positve activation:  " + Int(positiveVoxels);
    text += ", The total voxel number of negative activation:  " + Int(negativeVoxels);
    text += ", The total voxel number of  activation:  " + Int(positiveVoxels + negativeVoxels);
    // Clustered voxels of both signs over the caller's voxel counts: 30 + 20 against 400 + 600
    // gives 0.050000.
    text += Probability(positiveTotals.voxels + negativeTotals.voxels, negativeVoxels, positiveVoxels);
    return text;
}

// The false counts come positive first but the voxel counts negative first; all four are int, so a
// swapped pair compiles and only the printed figures show it.
std::string TotalVoxelNumberText(int falsePositive, int falseNegative, int negativeVoxels, int positiveVoxels) {
    std::string text = " ";
    text += ", total number of positive false voxels:  " + Int(falsePositive);
    text += ", total number of negative false voxels:  " + Int(falseNegative);
    text += ", total number of activated voxels:  " + Int(falsePositive + falseNegative);
    text += ",  The total voxel number of positve activation:  " + Int(positiveVoxels);
    text += ", The total voxel number of negative activation:  " + Int(negativeVoxels);
    text += ", The total voxel number of  activation:  " + Int(positiveVoxels + negativeVoxels);
    text += Probability(falsePositive + falseNegative, negativeVoxels, positiveVoxels);
    return text;
}
