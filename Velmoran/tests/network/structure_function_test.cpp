// The structure-function commands: the averaging of summaries and the folder scanner worked by
// hand, and every command through the program as a person scripts it (velmoran --headless --command
// ID --choose FOLDER) on per-area files of testdata/network/make_area_networks.py and whole-brain
// files of testdata/network/make_atlas_connectivity.py, the workbooks checked by
// testdata/network/structure_function_reference.py against numpy and scipy.
#include "headless_run.h"
#include "network/StructureFunctionSummaries.h"
#include "test_support.h"
#include "xlsx_reader.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Failed expectations print QStrings as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

// The macro has to expand to a string literal, since QStringLiteral builds its data at compile
// time.
const QString kProgram = QStringLiteral(VELMORAN_PROGRAM);

// Drops as many characters as "message: " has from the front, by count and without looking at
// them. An empty message stays empty, which the cancelled run at the end of these tests relies on.
QString Said(const HeadlessRun& run) { return MessageOf(run).remove(0, QStringLiteral("message: ").size()); }

// Dumps the values as they lie in memory, with no header and in the machine's byte order,
// replacing what the file held. T must be plain data, and the folder must exist, because a stream
// that fails to open reports nothing here.
template <class T>
void WriteValues(const std::filesystem::path& path, const std::vector<T>& values) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a program that reads the file can start.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
}

// The record only borrows the vectors' buffers: they must outlive it and must not be resized while
// it is in use. There are two lengths for four arrays, nNum1 from a1 and nNum2 from a2, so callers
// pass a3 as long as a1 and a4 as long as a2.
RATIOPAR Summary(std::vector<float>& a1, std::vector<float>& a2, std::vector<float>& a3, std::vector<float>& a4,
                 float v1, float v2, float v3, float v4) {
    RATIOPAR r;
    r.nNum1 = static_cast<int32_t>(a1.size());
    r.nNum2 = static_cast<int32_t>(a2.size());
    r.fValue1 = v1;
    r.fValue2 = v2;
    r.fValue3 = v3;
    r.fValue4 = v4;
    r.pfArray1 = a1.data();
    r.pfArray2 = a2.data();
    r.pfArray3 = a3.data();
    r.pfArray4 = a4.data();
    return r;
}

// The two records differ in length in both directions (3 against 1 elements in arrays 1 and 3, 1
// against 2 in arrays 2 and 4), so an accumulator dividing everything by the number of records
// would fail.
TEST(SummaryAccumulator, ElementsAverageOverTheirOwnCountersAndScalarsOverTheirPositiveValues) {
    std::vector<float> a1 = {1, 2, 3}, a2 = {4}, a3 = {2, 2, 2}, a4 = {8};
    std::vector<float> b1 = {3}, b2 = {6, 10}, b3 = {4}, b4 = {2, 5};
    const RATIOPAR first = Summary(a1, a2, a3, a4, 0.5f, -0.25f, 0.0f, 0.75f);
    const RATIOPAR second = Summary(b1, b2, b3, b4, 0.25f, -0.5f, 0.0f, 0.25f);
    SummaryAccumulator sums;
    sums.Reset();
    sums.Add(first);
    sums.Add(second);
    const RATIOPAR& averaged = sums.Average(false);
    // The averaged lengths are the longest seen, 3 from the first record and 2 from the second.
    // They are asserted because the checks below index up to those lengths.
    ASSERT_EQ(3, averaged.nNum1);
    ASSERT_EQ(2, averaged.nNum2);
    // Element 0 is reached by both records, elements 1 and 2 of array 1 by the first alone.
    const double d2 = 2 + 1e-7, d1 = 1 + 1e-7;
    // 1 + 3 = 4 over two records, about 2; the next check has the first record's lone 3 over a
    // count of one, about 3.
    EXPECT_FLOAT_EQ(static_cast<float>(4 / d2), averaged.pfArray1[0]);
    EXPECT_FLOAT_EQ(static_cast<float>(3 / d1), averaged.pfArray1[2]);
    // The two tens come from different places: here 4 + 6 over two records, about 5, and in the
    // next check the second record's own 10 over one record, about 10.
    EXPECT_FLOAT_EQ(static_cast<float>(10 / d2), averaged.pfArray2[0]);
    EXPECT_FLOAT_EQ(static_cast<float>(10 / d1), averaged.pfArray2[1]);
    EXPECT_FLOAT_EQ(static_cast<float>(6 / d2), averaged.pfArray3[0]);
    EXPECT_FLOAT_EQ(static_cast<float>(5 / d1), averaged.pfArray4[1]);
    // Values 1 and 4 are the means of their positive values; 2 (negative) and 3 (zero) are 0.
    EXPECT_FLOAT_EQ(static_cast<float>(0.75 / d2), averaged.fValue1);
    // Compared exactly: with no positive value the result is a true zero, not the mean of -0.25
    // and -0.5.
    EXPECT_EQ(0.0f, averaged.fValue2);
    EXPECT_EQ(0.0f, averaged.fValue3);
    EXPECT_FLOAT_EQ(static_cast<float>(1.0 / d2), averaged.fValue4);
    // The FC/SC family: arrays 3 and 4 are count / (sum + 1e-7), arrays 1 and 2 as before.
    const RATIOPAR& family = sums.Average(true);
    // Average is called again with no Add or Reset in between, and array 1 still gives 4 over 2,
    // so averaging must leave the sums and counters as they were.
    EXPECT_FLOAT_EQ(static_cast<float>(4 / d2), family.pfArray1[0]);
    // The family's form is the reciprocal of the mean: 2 + 4 = 6 over two records gives 2 / 6,
    // about 0.33, where the plain average gave 3.
    EXPECT_FLOAT_EQ(static_cast<float>(2 / (6 + 1e-7)), family.pfArray3[0]);
    EXPECT_FLOAT_EQ(static_cast<float>(1 / (2 + 1e-7)), family.pfArray3[1]);
    EXPECT_FLOAT_EQ(static_cast<float>(1 / (5 + 1e-7)), family.pfArray4[1]);

    // A unit of no summary: no element and every scalar 0.
    sums.Reset();
    // The same object is reused, so this also shows that Reset clears the lengths 3 and 2 and the
    // scalars of the unit before. With both lengths 0 there is no array element to read.
    const RATIOPAR& none = sums.Average(false);
    EXPECT_EQ(0, none.nNum1);
    EXPECT_EQ(0, none.nNum2);
    EXPECT_EQ(0.0f, none.fValue1);
}

// Guards the two limits a unit can outgrow, the number of elements in a record and the number of
// records added for each element.
TEST(SummaryAccumulator, MoreElementsThanTheOldCapacityAndMoreThan255RecordsAreAveragedRightly) {
    std::vector<float> wide(8000, 1.0f), one = {2.0f};
    // Arrays 1 and 3 share one buffer and arrays 2 and 4 another, so only the two vectors have to
    // stay alive through the loop.
    const RATIOPAR big = Summary(wide, one, wide, one, 1, 1, 1, 1);
    SummaryAccumulator sums;
    sums.Reset();
    // A one-byte counter would stand at 300 - 256 = 44 after this loop and make the mean of ones
    // 300 / 44, about 6.8.
    for (int i = 0; i < 300; ++i) sums.Add(big);
    const RATIOPAR& averaged = sums.Average(false);
    ASSERT_EQ(8000, averaged.nNum1);
    EXPECT_NEAR(1.0, averaged.pfArray1[7999], 1e-6);  // 300 / (300 + 1e-7), not a counter wrapped at 255
    EXPECT_NEAR(2.0, averaged.pfArray2[0], 1e-5);
}

// Functional files of any number of digits come in number order (10 after 2, not before it), and
// a file that looks like one but is not taken is listed to be named, never left out without a word.
TEST(ScanConnectivityFiles, FunctionalFilesOfAnyNumberComeInNumberOrderAndLookAlikesAreListed) {
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    // Each file holds a single byte, so what the scan decides here rests on the names alone and
    // not on size or content.
    for (const char* name : {"BAPandNZVale2.dat", "BAConn.dat", "BAEuclDist.dat", "BAPandNZVale.dat", "bapandnzvale1.dat",
                             "BAPandNZVale10.dat", "BAPandNZVale007.dat", "BAPandNZVale01.dat", "ale.dat", "x",
                             "OtherConn.dat", "BAPandNZValeA.dat", "BAPandNZVale3.txt", "BA3PandNZVale.dat",
                             "Female.xlsx", "BAPandNZVale-4.dat", "BAPandNZVale99999999999999999999.dat"})
        std::ofstream(folder / name) << "x";
    std::filesystem::create_directory(folder / "SubPandNZVale3.dat");  // a folder is no file
    const ConnectivityFileTable table = ScanConnectivityFiles(folder);
    // BAPandNZVale01.dat and bapandnzvale1.dat are both number 1 and both stay, the one with the
    // leading zero first. 007 counts as 7 and falls between 2 and 10. The last number is too large
    // for a 64-bit integer, so the order cannot rest on converting the digits to one.
    const std::vector<std::filesystem::path> functional = {
        folder / "BAPandNZVale01.dat", folder / "bapandnzvale1.dat", folder / "BAPandNZVale2.dat",
        folder / "BAPandNZVale007.dat", folder / "BAPandNZVale10.dat", folder / "BAPandNZVale99999999999999999999.dat"};
    EXPECT_EQ(functional, table.functional);
    EXPECT_EQ(folder / "OtherConn.dat", table.structural);  // the last in name order
    EXPECT_EQ(folder / "BAEuclDist.dat", table.distance);
    // BAPandNZVale.dat and BA3PandNZVale.dat are other commands' inputs; "ale.dat" is too short to look like one.
    const std::vector<std::filesystem::path> notTaken = {folder / "BAPandNZVale-4.dat", folder / "BAPandNZVale3.txt",
                                                         folder / "BAPandNZValeA.dat", folder / "Female.xlsx"};
    // Listed in name order: '-' sorts before '3' and '3' before 'A', and Female.xlsx follows
    // because F comes after B.
    EXPECT_EQ(notTaken, table.notTaken);
    EXPECT_EQ(folder / "BAPandNZVale.dat", table.unnumbered);  // kept apart, for the refusal of a folder without one

    // An empty result means the name is not a numbered functional file. Upper and lower case are
    // treated alike, the extension included, and the whole name has to fit: a letter before it, a
    // letter after the digits or a second extension each give an empty result.
    const struct {
        const char* name;
        const char* digits;
    } names[] = {{"BAPandNZVale10.dat", "10"}, {"bapandnzvale1.DAT", "1"}, {"BAPandNZVale.dat", ""},
                 {"BAPandNZVale1a.dat", ""},   {"XBAPandNZVale1.dat", ""}, {"BAPandNZVale1.dat.bak", ""}};
    for (const auto& n : names) EXPECT_EQ(n.digits, FunctionalFileDigits(n.name)) << n.name;
}

// ---- through the program ------------------------------------------------------------------------

class StructureFunctionRunTest : public testing::Test {
protected:
    // Fills this test's own data root before the body runs. With googletest a failed ASSERT in
    // SetUp skips the body, so no command runs on a root that is only half prepared.
    void SetUp() override {
        const HeadlessRun prepared = Run(QStringLiteral(PREPARE_DATA_ROOT_TOOL), {});
        ASSERT_EQ(0, prepared.exitCode) << Describe(prepared);
    }
    QString Root() const { return m_dir.filePath(QStringLiteral("root")); }
    // Only builds the path. The folder is made by the script that fills it, or by the test itself.
    QString Folder(const QString& name) const { return m_dir.filePath(name); }

    // The interpreter takes the script's path as its first argument, hence the prepend. The list
    // is passed by value, so the caller's own copy keeps its contents.
    HeadlessRun Script(const char* script, QStringList arguments) {
        arguments.prepend(QStringLiteral(VELMORAN_TEST_DATA "/network/") + QString::fromUtf8(script));
        return Run(QStringLiteral(VELMORAN_PYTHON), arguments);
    }
    // Needs the root from SetUp, where WBA.nii lies. The 4 records asked for here are the 4 rows
    // expected of command 32853. A failed ASSERT ends this helper only, and the calling test goes
    // on with the failure recorded.
    void MakeAreas(const QString& folder, const QString& areas) {
        const HeadlessRun made =
            Script("make_area_networks.py", {QStringLiteral("make"), Root() + QStringLiteral("/ZQV/NormTemplate/WBA.nii"),
                                             folder, QStringLiteral("--max-voxels"), QStringLiteral("30"),
                                             QStringLiteral("--areas"), areas, QStringLiteral("--records"),
                                             QStringLiteral("4")});
        ASSERT_EQ(0, made.exitCode) << Describe(made);
    }
    // The 6 is the number of subjects in each file. The test of bad inputs counts on it when it
    // cuts files to 5.
    void MakeWholeBrain(const QString& folder) {
        const HeadlessRun made = Script("make_atlas_connectivity.py",
                                        {Root(), folder, QStringLiteral("6"), QStringLiteral("35"), QStringLiteral("--functional")});
        ASSERT_EQ(0, made.exitCode) << Describe(made);
    }
    // The script works the rows out again from the input files in the folder, so call this before
    // a test changes or removes them. The failure is not fatal, so the commands after it are still
    // checked.
    void ExpectReferenceRows(const QString& folder, const QString& workbook, const QString& command,
                             QStringList more = {}) {
        const HeadlessRun checked = Script("structure_function_reference.py",
                                           QStringList{QStringLiteral("check"), folder, workbook,
                                                       QStringLiteral("--command"), command} + more);
        EXPECT_EQ(0, checked.exitCode) << command.toStdString() << Describe(checked);
    }
    // The folder is the scripted answer to the program's folder prompt; an empty string stands for
    // Cancel.
    HeadlessRun Velmoran(const QString& command, const QString& folder) {
        return Run(kProgram, {QStringLiteral("--headless"), QStringLiteral("--command"), command,
                              QStringLiteral("--choose"), folder});
    }
    // The preparation tool, the Python scripts and the program all start through here, so they all
    // work on the same data root.
    HeadlessRun Run(const QString& program, const QStringList& arguments) {
        return RunProgram(program, arguments, m_dir.path(), Root());
    }

    // Removed with everything in it when the fixture ends. Each test gets a new fixture, so no
    // workbook or damaged input passes from one test to the next.
    QTemporaryDir m_dir;
};

// The two commands share one folder but use different areas: 32828 writes one row for each of the
// areas 79 to 84, 32853 one row for each record of area 3.
TEST_F(StructureFunctionRunTest, ThePerAreaCommandsWriteTheRowsScipyGives) {
    const QString folder = Folder(QStringLiteral("areas"));
    MakeAreas(folder, QStringLiteral("3,79-84"));
    // Area 80 with no record: its row holds the label and zeros.
    const std::filesystem::path f = folder.toStdString();
    // The type is spelled out because a braced list gives the template nothing to deduce it from.
    // The file becomes one 32-bit zero, the count that makes area 80 an area with no record.
    WriteValues<int32_t>(f / "BA80Pixels.dat", {0});

    const HeadlessRun averaged = Velmoran(QStringLiteral("32828"), folder);
    EXPECT_EQ(0, averaged.exitCode) << Describe(averaged);
    const QString workbook = folder + QStringLiteral("/EulerDistBA79-84.xlsx");
    EXPECT_EQ(QStringLiteral("Output Euler distance excel finish\n6 rows written to ") + workbook, Said(averaged))
        << Describe(averaged);
    ExpectReferenceRows(folder, workbook, QStringLiteral("32828"));
    const SheetCells summary = ReadWorkbookSheet(workbook.toStdString(), "Summary");
    // Data starts at sheet row 1, so area 79 is in row 1 and area 84 in row 6.
    for (int row = 0; row < 6; ++row) EXPECT_EQ(79.0 + row, *summary.NumberAt(row + 1, 0)) << row;
    // Row 2 is area 80. Column 0 holds its label, so the zeros are in columns 1 to 6.
    for (int c = 1; c < 7; ++c) EXPECT_EQ(0.0, *summary.NumberAt(2, c)) << c;

    const HeadlessRun records = Velmoran(QStringLiteral("32853"), folder);
    EXPECT_EQ(0, records.exitCode) << Describe(records);
    const QString local = folder + QStringLiteral("/EulerDistBA3.xlsx");
    EXPECT_EQ(QStringLiteral("Output Euler distance excel finish\n4 rows written to ") + local, Said(records))
        << Describe(records);
    ExpectReferenceRows(folder, local, QStringLiteral("32853"));

    // Area 3 with no record: no row, and the closing message all the same.
    std::filesystem::remove(f / "EulerDistBA3.xlsx");
    // The workbook of the run before has just been deleted, so one found afterwards could only
    // come from this run.
    WriteValues<int32_t>(f / "BA3Pixels.dat", {0});
    const HeadlessRun none = Velmoran(QStringLiteral("32853"), folder);
    // Having no record counts as a finished run with exit code 0, unlike the refusals of bad
    // input, which end with 3.
    EXPECT_EQ(0, none.exitCode) << Describe(none);
    EXPECT_EQ(QStringLiteral("Output Euler distance excel finish\nNo row written."), Said(none)) << Describe(none);
    EXPECT_FALSE(std::filesystem::exists(f / "EulerDistBA3.xlsx"));
}

TEST_F(StructureFunctionRunTest, TheWholeBrainCommandsWriteTheRowsScipyGives) {
    const QString folder = Folder(QStringLiteral("brain"));
    MakeWholeBrain(folder);
    const HeadlessRun whole = Velmoran(QStringLiteral("32838"), folder);
    EXPECT_EQ(0, whole.exitCode) << Describe(whole);
    const QString workbook = folder + QStringLiteral("/EuclDistBA.xlsx");
    EXPECT_EQ(QStringLiteral("Output Euler distance excel finish\n1 row written to ") + workbook, Said(whole))
        << Describe(whole);
    ExpectReferenceRows(folder, workbook, QStringLiteral("32838"));

    struct Case {
        const char* command;
        const char* finished;
        const char* workbook;
    };
    // The finishing texts are compared character for character, including the two spaces before
    // "excel" in the correlation text. Each command has a workbook name of its own, so all four
    // can run in one folder.
    const Case family[] = {
        {"32876", "Output correlation of FC and SC  excel finish", "FCSCCorrelation.xlsx"},
        {"32877", "Output correlation of FC and SC  excel finish", "FCSCCorrelationRanks.xlsx"},
        {"32888", "Output strength of FC and SC intrahemispheric by excel finish", "FCSCIntrahemispheric.xlsx"},
        {"32889", "Output strength of FC and SC interhemispheric by excel finish", "FCSCInterhemispheric.xlsx"},
    };
    for (const Case& c : family) {
        const HeadlessRun run = Velmoran(QString::fromUtf8(c.command), folder);
        EXPECT_EQ(0, run.exitCode) << c.command << Describe(run);
        const QString path = folder + QStringLiteral("/") + QString::fromUtf8(c.workbook);
        // BAPandNZVale1.dat and BAPandNZVale2.dat; BAPandNZVale.dat is no functional file of the family.
        EXPECT_EQ(QString::fromUtf8(c.finished) + QStringLiteral("\n2 rows written to ") + path, Said(run))
            << c.command << Describe(run);
        ExpectReferenceRows(folder, path, QString::fromUtf8(c.command));
    }
}

// Functional files 1, 2 and 10 give three rows in number order, each equal to scipy's; a file the
// name rule leaves out is named in the closing message and the run ends as one not done in full.
TEST_F(StructureFunctionRunTest, FunctionalFilesOneTwoAndTenGiveThreeRowsInNumberOrder) {
    const QString folder = Folder(QStringLiteral("brain"));
    MakeWholeBrain(folder);
    const std::filesystem::path f = folder.toStdString();
    // A copy of a valid file under number 10 brings the same subject count as the others. Sorted
    // as text it would come between 1 and 2.
    std::filesystem::copy_file(f / "BAPandNZVale.dat", f / "BAPandNZVale10.dat");
    const QString path = folder + QStringLiteral("/FCSCCorrelation.xlsx");
    HeadlessRun run = Velmoran(QStringLiteral("32876"), folder);
    EXPECT_EQ(0, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringLiteral("Output correlation of FC and SC  excel finish\n3 rows written to ") + path, Said(run))
        << Describe(run);
    ExpectReferenceRows(folder, path, QStringLiteral("32876"));
    const SheetCells rows = ReadWorkbookSheet(path.toStdString(), "Summary");
    // The labels run 1, 2, 3 although the third row belongs to file 10.
    for (int row = 1; row <= 3; ++row) EXPECT_EQ(row, *rows.NumberAt(row, 0)) << "the row's place labels it";

    std::filesystem::copy_file(f / "BAPandNZVale.dat", f / "BAPandNZValeA.dat");
    std::filesystem::copy_file(f / "BAPandNZVale.dat", f / "BAPandNZVale3.txt");
    run = Velmoran(QStringLiteral("32876"), folder);
    // All 3 rows are written again to the same path; only the files left out turn the exit code
    // from 0 to 3. BAPandNZVale.dat lies in the folder too but is not counted among them.
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringLiteral("Output correlation of FC and SC  excel finish\n3 rows written to ") + path +
                  QStringLiteral("\n2 files left out (a functional file is named BAPandNZVale<number>.dat): "
                                 "BAPandNZVale3.txt and BAPandNZValeA.dat"),
              Said(run))
        << Describe(run);
    ExpectReferenceRows(folder, path, QStringLiteral("32876"));
}

// A folder whose only functional-looking file is the Euler-distance summary's BAPandNZVale.dat (with
// BAConn.dat and BAEuclDist.dat): each of the FC/SC family takes no file by its name rule, writes no
// workbook and ends not done, naming the rule with an example and the files that came close.
TEST_F(StructureFunctionRunTest, AFolderWithoutANumberedFunctionalFileIsRefusedNamingTheRuleAndTheNearMisses) {
    const QString folder = Folder(QStringLiteral("brain"));
    MakeWholeBrain(folder);
    const std::filesystem::path f = folder.toStdString();
    for (const char* numbered : {"BAPandNZVale1.dat", "BAPandNZVale2.dat"}) std::filesystem::remove(f / numbered);
    const QString rule = QStringLiteral(": a functional file is named BAPandNZVale<number>.dat, the number of any "
                                        "digits (BAPandNZVale1.dat, BAPandNZVale2.dat, ...), taken in the order of "
                                        "the numbers. Not taken: ");
    // The order of the cases matters: the look-alike copied in for 32888 stays in the folder for
    // 32889, so the two cases without one have to come first.
    const struct {
        const char* command;
        const char* lookAlike;  // beside BAPandNZVale.dat, or none
        const char* notTaken;
    } cases[] = {
        {"32876", nullptr, "BAPandNZVale.dat"},
        {"32877", nullptr, "BAPandNZVale.dat"},
        {"32888", "BAPandNZVale_1.dat", "BAPandNZVale.dat and BAPandNZVale_1.dat"},
        {"32889", "BAPandNZVale_1.dat", "BAPandNZVale.dat and BAPandNZVale_1.dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // copy_file throws when its target already exists, as it does by the fourth case.
        if (c.lookAlike != nullptr && !std::filesystem::exists(f / c.lookAlike))
            std::filesystem::copy_file(f / "BAPandNZVale.dat", f / c.lookAlike);
        const HeadlessRun run = Velmoran(QString::fromUtf8(c.command), folder);
        EXPECT_EQ(3, run.exitCode) << Describe(run);
        EXPECT_EQ(QStringLiteral("No functional file in ") + folder + rule + QString::fromUtf8(c.notTaken) +
                      QStringLiteral(". Nothing was written."),
                  Said(run))
            << Describe(run);
        // Looks for a workbook of any name, so one written under an unexpected name is caught too.
        for (const auto& entry : std::filesystem::directory_iterator(f))
            EXPECT_NE(".xlsx", entry.path().extension().string()) << entry.path();
    }
}

// The steps build on one another in a single folder: each damages or removes one more input and
// puts nothing back, so they cannot be reordered freely.
TEST_F(StructureFunctionRunTest, ABadOrMissingInputStopsBeforeAnyRowWithItsMessageAndPath) {
    const QString folder = Folder(QStringLiteral("brain"));
    MakeWholeBrain(folder);
    const std::filesystem::path f = folder.toStdString();
    const auto conn = f / "BAConn.dat";
    const auto functional = f / "BAPandNZVale1.dat";

    // A structural file of fewer subjects than the functional files.
    std::filesystem::resize_file(conn, 5 * 28224);
    // A record is 84 x 84 values of 4 bytes, 28224 bytes, so the cut file of 141120 bytes holds 5
    // subjects against 6 in the functional files.
    HeadlessRun run = Velmoran(QStringLiteral("32876"), folder);
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringLiteral("Opening DTI file failed %1 (it holds 5 subjects; the functional file 6)")
                  .arg(QString::fromStdString(conn.string())),
              Said(run));
    // A functional file cut inside a record.
    std::filesystem::resize_file(functional, 28224 + 100);
    // BAConn.dat is still one subject short here, yet the message is about the broken record, so a
    // functional file's length is checked before the subject counts are compared.
    run = Velmoran(QStringLiteral("32877"), folder);
    EXPECT_EQ(QStringLiteral("Opening fMRI file failed %1 (it holds 28324 bytes, not whole records of 28224 bytes)")
                  .arg(QString::fromStdString(functional.string())),
              Said(run));
    // With the broken file gone, BAPandNZVale2.dat is the functional file left, and the next run
    // can get as far as the fibre counts.
    std::filesystem::remove(functional);
    // A negative fibre count.
    {
        // Opening for both reading and writing keeps the rest of the file, where writing alone
        // would empty it. The enclosing block closes the stream, so the value is on disk before
        // the program runs.
        std::fstream file(conn, std::ios::binary | std::ios::in | std::ios::out);
        // 28224 bytes skip the first subject. Value 85 of the next record, counted from 0, is row
        // 1, column 1 of the 84 x 84 matrix, since 85 = 84 + 1. The message counts from 1 and
        // calls this subject 2.
        file.seekp(28224 + 4 * 85);
        const int32_t negative = -2;
        file.write(reinterpret_cast<const char*>(&negative), 4);
    }
    // The functional and distance files are cut to the 5 subjects BAConn.dat now has, otherwise
    // the difference in counts would be reported in place of the negative value.
    std::filesystem::resize_file(f / "BAPandNZVale2.dat", 5 * 28224);
    std::filesystem::resize_file(f / "BAEuclDist.dat", 5 * 28224);
    run = Velmoran(QStringLiteral("32888"), folder);
    EXPECT_EQ(QStringLiteral("Opening DTI file failed %1 (the fibre count -2 of subject 2 is negative)")
                  .arg(QString::fromStdString(conn.string())),
              Said(run));
    // No structural file at all (AALConn.dat, before BAConn.dat in name order, counted as one too).
    std::filesystem::remove(conn);
    std::filesystem::remove(f / "AALConn.dat");
    run = Velmoran(QStringLiteral("32889"), folder);
    EXPECT_EQ(QStringLiteral("Opening DTI file failed %1 (no file in it has \"Con\" three characters before its "
                             "extension)")
                  .arg(folder),
              Said(run));
    // This command opens BAConn.dat by its fixed name, so the message gives that path, while the
    // family searches the folder and can only name the folder.
    run = Velmoran(QStringLiteral("32838"), folder);
    EXPECT_EQ(QStringLiteral("Opening DTI file failed %1 (it cannot be read)").arg(QString::fromStdString(conn.string())),
              Said(run));
    // A missing distance file of an area.
    const QString areas = Folder(QStringLiteral("areas"));
    MakeAreas(areas, QStringLiteral("79-84"));
    const auto euler = std::filesystem::path(areas.toStdString()) / "BA82EulerDist.dat";
    // Area 82 lies in the middle of the range: areas 79 to 81 have all their inputs, and still no
    // workbook may appear.
    std::filesystem::remove(euler);
    run = Velmoran(QStringLiteral("32828"), areas);
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringLiteral("Opening Eurla file failed %1 (it cannot be read)").arg(QString::fromStdString(euler.string())),
              Said(run));
    // One sweep at the end covers the failed runs in both folders.
    for (const QString& dir : {folder, areas})
        for (const auto& entry : std::filesystem::directory_iterator(dir.toStdString()))
            EXPECT_NE(".xlsx", entry.path().extension().string()) << entry.path();

    // An empty folder: refused naming the name rule, nothing written; Cancel: nothing at all.
    const QString empty = Folder(QStringLiteral("empty"));
    std::filesystem::create_directories(empty.toStdString());
    run = Velmoran(QStringLiteral("32876"), empty);
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    // With no near miss in the folder, the "Not taken:" part is absent from the message.
    EXPECT_EQ(QStringLiteral("No functional file in ") + empty +
                  QStringLiteral(": a functional file is named BAPandNZVale<number>.dat, the number of any digits "
                                 "(BAPandNZVale1.dat, BAPandNZVale2.dat, ...), taken in the order of the numbers. "
                                 "Nothing was written."),
              Said(run));
    EXPECT_TRUE(std::filesystem::is_empty(empty.toStdString()));
    // Cancelling is no failure: exit code 0 and no message, where a refused folder gives 3 and an
    // explanation.
    run = Velmoran(QStringLiteral("32828"), QString());
    EXPECT_EQ(0, run.exitCode) << Describe(run);
    EXPECT_TRUE(Said(run).isEmpty()) << Describe(run);
}

}  // namespace
