// The activation dialog's report texts, built from hand-made records and compared with texts written
// out from the dialog's labels and formats.

#include "reports/ActivationReportText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Fills cluster and point records by hand, passes them to the report's text functions and compares
// the whole returned string with a literal, so spacing, punctuation and spelling all count.
// Cluster lists are read from slot 1 on: the lists here hold a blank record in slot 0, and the
// number of clusters is passed beside each list. Cluster() supplies a record whose peak and
// minimum fields differ, so a text that took the wrong ones would not match. The last two tests
// cover the ratios the reports print: the false positive probability and the average.
struct RegionCase {
    // Named regions run from 0 to 84 here; 85 and -1 are the nearest values outside on either
    // side.
    int index;
    // The whole expected result, beginning with the x that the test passes in as the prefix.
    const char* text;
};

// After 0, odd indexes are the left side and even ones the right: 19 is BA 21 (L) and 20 is BA 21
// (R). Some descriptions end in a space and some do not, as these same two show, so the literals
// must not be trimmed or evened out. An index outside the range adds nothing, and the prefix comes
// back alone.
TEST(ActivationReportText, RegionDescriptionsKeepTheirSpaces) {
    const RegionCase cases[] = {
        {0, "x.   BA index: 0, responding to brain region: BA 0 "},
        {1, "x.   BA index: 1, responding to brain region: BA 1 (L). Primary Somatosensory Cortex "},
        {19, "x.   BA index: 19, responding to brain region: BA 21 (L). Middle Temporal Gyrus"},
        {20, "x.   BA index: 20, responding to brain region: BA 21 (R). Middle Temporal Gyrus "},
        {70, "x.   BA index: 70, responding to brain region: BA 45 (R). IFC pars triangularis"},
        {84, "x.   BA index: 84, responding to brain region: BA 9 (R). Dorsolateral Prefrontal Cortex"},
        {85, "x"},
        {-1, "x"},
    };
    // The streamed index tells which row failed, since the loop shares one check.
    for (const RegionCase& c : cases) EXPECT_EQ(c.text, GetBARegionText("x", c.index)) << c.index;
}

TEST(ActivationReportText, NoClustersGiveTheZeroTexts) {
    // One blank record for the unused slot 0; with a count of 0 no further slot is needed.
    const std::vector<CLUSTEINFOPAR> none(1);
    EXPECT_EQ(" total number of clusters:  0.      negative total number of clusters:  0",
              ShowActivityText(none, 0, none, 0));
    // The last two arguments are the negative total and then the positive one, while the text
    // prints the positive first: 3, 7 gives positive 7, negative 3 and a sum of 10. The
    // probability is 0 / 10.
    EXPECT_EQ(" total number of clusters:  0, cluster:  0, Total number of voxels:  0"
              ".      negative total number of clusters:  0, cluster:  0, Total number of voxels:  0"
              ", The total voxel number of positve activation:  0"
              ", The total voxel number of negative activation:  0"
              ", The maximum of positve activation:  0.000000, responding coordinate x, y, z :   0.00,0.00,0.00"
              ", The minimum of negative activation:  0.000000, responding coordinate x, y, z :   0.00,0.00,0.00"
              "  The total voxel number of positve activation:  7"
              ", The total voxel number of negative activation:  3"
              ", The total voxel number of  activation:  10"
              ", The false positive probability (FPP):  0.000000",
              ShowActivityNewText(none, 0, none, 0, 3, 7));
}

CLUSTEINFOPAR Cluster() {
    CLUSTEINFOPAR r{};
    r.fPeakValue = 6.996f, r.fPeakX = -18, r.fPeakY = -12.5f, r.fPeakZ = 2;
    r.fMinValue = 4.9f, r.fMinX = 1, r.fMinY = 2, r.fMinZ = 3;
    r.fSum = 750, r.nVoxels = 125, r.nPeakRegion = 9;
    r.nRegionCount = 2;
    r.nRegions[0] = 9, r.nRegionVoxels[0] = 100;
    r.nRegions[1] = 10, r.nRegionVoxels[1] = 25;
    return r;
}

TEST(ActivationReportText, ShowActivityListsEachClusterAndItsRegions) {
    // With nRegionCount at 0 the region list is left out, although nRegions still holds the copied
    // entries; only the count decides. The average is -300 / 50 = -6.00.
    CLUSTEINFOPAR negative = Cluster();
    negative.fPeakValue = -6.5f, negative.fSum = -300, negative.nVoxels = 50, negative.nRegionCount = 0;
    // This form prints the peak fields for the negative cluster too, and gives regions as bare
    // numbers.
    EXPECT_EQ(" total number of clusters:  1, cluster:  1, Total number of voxels:  125, Maximum voxel value:  7.00"
              ", responding coordinate x, y, z :   -18.00,-12.50,2.00, average value:   6.00"
              ", BA responding to maximum voxel value:  9, BA:  9, responding voxel number:  100"
              ", BA:  10, responding voxel number:  25"
              ".      negative total number of clusters:  1, cluster:  1, Total number of voxels:  50"
              ", Maximum voxel value:  -6.50, responding coordinate x, y, z :   -18.00,-12.50,2.00"
              ", average value:   -6.00, BA responding to maximum voxel value:  9",
              ShowActivityText({CLUSTEINFOPAR{}, Cluster()}, 1, {CLUSTEINFOPAR{}, negative}, 1));
}

TEST(ActivationReportText, ShowActivityNewNamesRegionsAndGivesTheProbability) {
    CLUSTEINFOPAR negative = Cluster();
    // fPeakValue stays at the copied 6.996, so the expected -6.25 at 1, 2, 3 can only come from
    // the minimum fields, which this form uses for negative clusters.
    negative.fMinValue = -6.25f, negative.fSum = -300, negative.nVoxels = 50, negative.nRegionCount = 0;
    negative.nPeakRegion = 0;
    const std::string text =
        ShowActivityNewText({CLUSTEINFOPAR{}, Cluster()}, 1, {CLUSTEINFOPAR{}, negative}, 1, 1000, 3000);
    // Region 9 is described twice in a row: once as the region of the peak and once as the first
    // entry of the region list. The activation totals also come twice, first the voxels summed
    // over the clusters (125 and 50), then the counts passed in (3000 and 1000). The probability
    // is (125 + 50) / (1000 + 3000) = 0.043750.
    EXPECT_EQ(" total number of clusters:  1, cluster:  1, Total number of voxels:  125, Maximum voxel value:  7.00"
              ", responding coordinate x, y, z :   -18.00,-12.50,2.00, average value:   6.00"
              ", BA responding to maximum voxel value:  9"
              ".   BA index: 9, responding to brain region: BA 17 (L). Primary Visual Cortex "
              ".   BA index: 9, responding to brain region: BA 17 (L). Primary Visual Cortex "
              ", responding voxel number:  100"
              ".   BA index: 10, responding to brain region: BA 17 (R). Primary Visual Cortex "
              ", responding voxel number:  25"
              ".      negative total number of clusters:  1, cluster:  1, Total number of voxels:  50"
              ", Minimum voxel value:  -6.25, responding coordinate x, y, z :   1.00,2.00,3.00, average value:   -6.00"
              ", BA responding to minimum voxel value:  0.   BA index: 0, responding to brain region: BA 0 "
              ", The total voxel number of positve activation:  125"
              ", The total voxel number of negative activation:  50"
              ", The maximum of positve activation:  6.996000, responding coordinate x, y, z :   -18.00,-12.50,2.00"
              ", The minimum of negative activation:  -6.250000, responding coordinate x, y, z :   1.00,2.00,3.00"
              "  The total voxel number of positve activation:  3000"
              ", The total voxel number of negative activation:  1000"
              ", The total voxel number of  activation:  4000"
              ", The false positive probability (FPP):  0.043750",
              text);
}

TEST(ActivationReportText, ValueAndAreaTexts) {
    // Pixel and voxel values differ, so exchanging them in the text would show.
    parvane::PointValues positive;
    positive.pixel = 6.5f, positive.voxel = 6.25f, positive.clusterSize = 125, positive.peakValue = 6.996f;
    positive.peakX = -18, positive.peakY = -12, positive.peakZ = 2, positive.region = 19;
    const parvane::PointValues negative;
    // Both forms share this tail up to the region, which each adds in its own way. Coordinates
    // here are separated by a comma and a space, unlike in the cluster texts above, where the
    // comma stands alone.
    const std::string plainTail = ".      Negative total number of clusters:  0, Value of pixel:  0.000000"
                                  ", Value of voxel:  0.000000, Maximum voxel value:  0.00"
                                  ", responding coordinate x, y, z :   0.00, 0.00, 0.00";
    const std::string head = " total number of clusters:  125, Value of pixel:  6.500000, Value of voxel:  6.250000"
                             ", Maximum voxel value:  7.00, responding coordinate x, y, z :   -18.00, -12.00, 2.00";
    // The last argument chooses the form: false prints the region's number, true its description.
    EXPECT_EQ(head + " , BA:  19" + plainTail + " , BA:  0", ShowValueText(positive, negative, false));
    EXPECT_EQ(head + ".   BA index: 19, responding to brain region: BA 21 (L). Middle Temporal Gyrus" + plainTail +
                  ".   BA index: 0, responding to brain region: BA 0 ",
              ShowValueText(positive, negative, true));

    // Only the right side's numbers are set, giving an average of 20 / 4 = 5.00. The left side
    // stays at zero and must print an average of 0.00 in spite of its count of 0.
    CLUSTEINFOPAR halves{};
    halves.nVoxels = 4, halves.fPeakValue = 5.5f, halves.fPeakX = 1, halves.fPeakY = 2, halves.fPeakZ = 3;
    halves.fSum = 20;
    const std::string block = ": right number of voxel:  4, right maximum voxel value:  5.50"
                              ", responding coordinate x, y, z :   1.00, 2.00, 3.00, right average voxel value:  5.00"
                              ", left number of voxel:  0, left maximum voxel value:  0.00"
                              ", responding coordinate x, y, z :   0.00, 0.00, 0.00, left average voxel value:  0.00";
    const std::string empty = ": right number of voxel:  0, right maximum voxel value:  0.00"
                              ", responding coordinate x, y, z :   0.00, 0.00, 0.00, right average voxel value:  0.00"
                              ", left number of voxel:  0, left maximum voxel value:  0.00"
                              ", responding coordinate x, y, z :   0.00, 0.00, 0.00, left average voxel value:  0.00";
    // The plain form prints the number it is given, here 17. The new form below takes a region
    // index instead, and 10 is described as BA 17 (R).
    EXPECT_EQ(" activated voxel in BA   17" + block + ".      negative voxel in BA   17" + empty,
              ShowBAText(17, halves, CLUSTEINFOPAR{}));
    const std::string name = ".   BA index: 10, responding to brain region: BA 17 (R). Primary Visual Cortex ";
    EXPECT_EQ(name + block + name + empty, ShowBANewText(10, halves, CLUSTEINFOPAR{}));
}

TEST(ActivationReportText, TotalVoxelNumberAndItsProbability) {
    // The arguments are positive false, negative false, negative total and positive total. The
    // probability is (3 + 2) / (5277 + 5283) = 5 / 10560, which prints as 0.000473.
    EXPECT_EQ(" , total number of positive false voxels:  3, total number of negative false voxels:  2"
              ", total number of activated voxels:  5,  The total voxel number of positve activation:  5283"
              ", The total voxel number of negative activation:  5277, The total voxel number of  activation:  10560"
              ", The false positive probability (FPP):  0.000473",
              TotalVoxelNumberText(3, 2, 5277, 5283));
    // Both counts zero: the total over 0.000000001, as the report has always shown it.
    EXPECT_EQ(" , total number of positive false voxels:  1, total number of negative false voxels:  0"
              ", total number of activated voxels:  1,  The total voxel number of positve activation:  0"
              ", The total voxel number of negative activation:  0, The total voxel number of  activation:  0"
              ", The false positive probability (FPP):  1000000000.000000",
              TotalVoxelNumberText(1, 0, 0, 0));
}

TEST(ActivationReportText, AveragesDivideByTheCountPlusATinyTerm) {
    // The term of 0.00001 in the divisor turns an empty cluster into 0 / 0.00001 = 0 instead of a
    // NaN. For 125 voxels it shifts the average by less than a millionth, far below the two
    // decimals shown.
    EXPECT_FLOAT_EQ(0.0f, ReportAverage(0, 0));
    EXPECT_FLOAT_EQ(float(750.0 / 125.00001), ReportAverage(750, 125));
}

}  // namespace
