// The workbook collectors, area volumes and covariate images: the lister and the covariate byte by
// hand, and the commands through the program as a person scripts them (velmoran --headless --command
// ID --choose FOLDER): collections of workbooks openpyxl wrote, and covariate images of tissue maps
// of ch2bet checked against nibabel (testdata/network/make_covariate_study.py).
#include "batch/CovariateImages.h"
#include "batch/NumberedFileList.h"
#include "headless_run.h"
#include "test_support.h"
#include "xlsx_reader.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Failed expectations print QStrings as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

// The build defines the program's path as a quoted literal, which QStringLiteral needs: it accepts
// no variable.
const QString kProgram = QStringLiteral(VELMORAN_PROGRAM);

// Cuts the first nine characters, the length of "message: ", without checking that they are that
// prefix, so the expected texts below leave it out. A shorter message comes back empty.
QString Said(const HeadlessRun& run) { return MessageOf(run).remove(0, QStringLiteral("message: ").size()); }

// Writes the values as bare 32-bit integers in the machine's own byte order, with no header, and
// replaces a file that is already there. The stream is a temporary, so the file is closed by the
// end of the statement and a program started next finds it complete.
void WriteInts(const std::filesystem::path& path, const std::vector<int32_t>& values) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
}

TEST(NumberedFileList, TheThreeCharactersBeforeTheLastFiveNumberAndOrderTheFiles) {
    struct Case {
        const char* name;
        int32_t number;
    };
    // In "CCoef017.xlsx" the last five characters are ".xlsx" and the three before them "017", so
    // 17. A leading space or minus sign is accepted, reading stops at the first character that is
    // no digit ("1a2" gives 1), and no digits at all give 0. "short" has nothing before its last
    // five characters, so it is 0 too. "ab010.data" shows that the extension plays no part and
    // that a leading zero does not mean octal.
    const Case cases[] = {{"CCoef017.xlsx", 17}, {"CCoefabc.xlsx", 0}, {"CC 12.xlsx", 12}, {"CC-12.xlsx", -12},
                          {"CC1a2.xlsx", 1},     {"short", 0},         {"ab010.data", 10}};
    for (const Case& c : cases) EXPECT_EQ(c.number, NumberedFileNumber(c.name)) << c.name;

    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    for (const char* name : {"File002.xlsx", "File010.xlsx", "File001.xlsx", "Other001.xlsx", "Collect.xlsx"})
        std::ofstream(folder / name) << "x";
    // A folder whose name would number it 0, ahead of the files, were it listed; the count of 4
    // shows it is not.
    std::filesystem::create_directory(folder / "Dir000.xlsx");
    // The excluded name would otherwise be listed as number 0, since "ect" holds no digits, and a
    // collector would take its own output as input.
    const FileTable table = ListNumberedFiles(folder, {"Collect.xlsx"});
    // Fatal on a mismatch, because the lines below index four entries.
    ASSERT_EQ(4, table.count);
    // File001 and Other001 share the number 1, and the tie is expected in name order. File002 then
    // follows Other001, which sorting by name alone would not give.
    const char* order[] = {"File001.xlsx", "Other001.xlsx", "File002.xlsx", "File010.xlsx"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(folder / order[i], table.ListedFile(static_cast<size_t>(i))) << i;
    }
    EXPECT_EQ(10, table.entries[3].nNumber);
}

// A subject's covariate image is made of one file per segment: two "wc2*.hdr" files (an earlier
// run's beside the subject's) refuse the subject naming both, never taking the last.
TEST(CovariateImages, ASubjectHoldingTwoFilesOfOneSegmentIsRefusedNamingBoth) {
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    // Each segment has its .img beside the .hdr; only the .hdr counts, or this complete subject
    // would be refused as holding two files of a segment.
    for (const char* name : {"wc1T1.hdr", "wc1T1.img", "wc2T1.hdr", "wc2T1.img", "wc3T1.hdr", "wc3T1.img"})
        std::ofstream(folder / name) << "x";
    SubjectSegments segments;
    // An empty string means success; anything else is the reason for refusing the subject.
    EXPECT_EQ("", FindSubjectSegments(folder, segments));
    // The array counts from 0, so the wc2 file is at index 1.
    EXPECT_EQ(folder / "wc2T1.hdr", segments.segment[1]);

    // This name still begins with wc2 and ends in hdr, so it matches as well as the subject's own
    // file does.
    std::ofstream(folder / "wc2T1_old.hdr") << "x";
    EXPECT_EQ("2 files begin with wc2 and end in hdr (wc2T1.hdr and wc2T1_old.hdr), where one such file is read and "
              "no name tells which is the subject's, so none is taken: keep the subject's own and move the others (an "
              "earlier run's file, a copy, an editor's backup) out of the folder, then run again",
              FindSubjectSegments(folder, segments));
}

// The image's voxels are unsigned bytes: a covariate from 0 to 255 is truncated toward zero, any
// other has no byte (300 would become 44 and -1.5 255, another person's number).
TEST(CovariateByte, AValueFromZeroTo255IsTruncatedTowardZeroAndAnyOtherHasNoByte) {
    // The range is tested on the value before truncation: -0.5 would truncate to 0 and 255.5 to
    // 255, yet both are refused. NaN is refused as well. The byte given in a refused row is a
    // filler that is not compared.
    const struct {
        float value;
        bool fits;
        int byte;
    } cases[] = {{12.9f, true, 12},    {0.0f, true, 0},      {7.0f, true, 7},       {255.0f, true, 255},
                 {300.0f, false, 0},   {-1.5f, false, 0},    {-0.5f, false, 0},     {255.5f, false, 0},
                 {1e10f, false, 0},    {-1e10f, false, 0},   {std::nanf(""), false, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.fits, CovariateFitsByte(c.value)) << c.value;
        // Only values that fit are converted, since C++ leaves the conversion of a float outside
        // the target type's range undefined.
        if (c.fits) {
            EXPECT_EQ(c.byte, CovariateByte(c.value)) << c.value;
        }
    }
    // The covariate run test below expects this same wording in the program's output, so a change
    // to the text must be made in both places.
    EXPECT_EQ("its covariate -1.5 (cell A4 of /r/Edu.xlsx) lies outside 0 to 255, the values the covariate image's "
              "voxels hold; no image was written",
              CovariateOutsideByte(-1.5f, "A4", "/r/Edu.xlsx"));
}

// Runs the real program and its helper scripts as separate processes on a data root of the test's
// own. GoogleTest builds a new fixture for each test, so no test sees another's files, and each
// pays for preparing the root again.
class CollectorRunTest : public testing::Test {
protected:
    // Prepares the data root before the test body. A fatal failure here makes GoogleTest skip the
    // body, so a broken preparation is reported once and not as a string of odd results.
    void SetUp() override {
        const HeadlessRun prepared = Run(QStringLiteral(PREPARE_DATA_ROOT_TOOL), {});
        ASSERT_EQ(0, prepared.exitCode) << Describe(prepared);
    }
    QString Root() const { return m_dir.filePath(QStringLiteral("root")); }
    // Creates the folder if needed and returns its path; asking again for the same name is no
    // error.
    QString Folder(const QString& name) const {
        const QString path = m_dir.filePath(name);
        std::filesystem::create_directories(path.toStdString());
        return path;
    }
    // The script's name is joined to the test data path as it stands, so callers begin it with a
    // slash. The arguments are taken by value because the script's path is put in front of them
    // for Python.
    HeadlessRun Script(const QString& script, QStringList arguments) {
        arguments.prepend(QStringLiteral(VELMORAN_TEST_DATA) + script);
        return Run(QStringLiteral(VELMORAN_PYTHON), arguments);
    }
    HeadlessRun Velmoran(const QString& command, const QString& folder) {
        return Run(kProgram, {QStringLiteral("--headless"), QStringLiteral("--command"), command,
                              QStringLiteral("--choose"), folder});
    }
    // The preparing tool, the scripts and the program all start through here, so they are handed
    // the same root and work on the same data.
    HeadlessRun Run(const QString& program, const QStringList& arguments) {
        return RunProgram(program, arguments, m_dir.path(), Root());
    }

    // Holds the root and the test folders; QTemporaryDir deletes them with the fixture.
    QTemporaryDir m_dir;
};

TEST_F(CollectorRunTest, TheAreaVolumesAreEightCubicMillimetresTimesTheMeanCount) {
    const QString folder = Folder(QStringLiteral("areas"));
    const std::filesystem::path f = folder.toStdString();
    // All 84 files must exist, because a single missing one stops the command. A lone 0 is a file
    // of no records.
    for (int area = 1; area <= 84; ++area) WriteInts(f / ("BA" + std::to_string(area) + "Pixels.dat"), {0});
    // Two records of 100 and 300 voxels: the mean is 200, and 8 times that is 1600.
    WriteInts(f / "BA1Pixels.dat", {2, 100, 300});
    WriteInts(f / "BA84Pixels.dat", {3, 10, 20, 30});
    const HeadlessRun run = Velmoran(QStringLiteral("32830"), folder);
    EXPECT_EQ(0, run.exitCode) << Describe(run);
    const QString workbook = folder + QStringLiteral("/VolumesBA.xlsx");
    EXPECT_EQ(QStringLiteral("Outputing the voluems of BAs finish\n84 area volumes written to ") + workbook, Said(run))
        << Describe(run);
    const SheetCells cells = ReadWorkbookSheet(workbook.toStdString(), "Regions");
    EXPECT_EQ(WorkbookCell::Text("areas"), cells.At(1, 0));
    // The divisor is the record count plus 0.000001, hence slightly less than 1600; for an area of
    // no records it gives 0 instead of dividing zero by zero. Area n stands in column n. The cell
    // is narrowed to float before the comparison.
    EXPECT_EQ(1599.99915f, static_cast<float>(*cells.NumberAt(1, 1)));  // 3200 / 2.000001
    EXPECT_EQ(0.0, *cells.NumberAt(1, 2));                             // k = 0
    EXPECT_EQ(static_cast<float>(480 / 3.000001), static_cast<float>(*cells.NumberAt(1, 84)));

    // A missing or short voxel-count file stops the command before the workbook.
    std::filesystem::remove(workbook.toStdString());
    // The first run's workbook has just been removed, so the check at the end of the test shows
    // that neither failing run wrote one.
    std::filesystem::remove(f / "BA50Pixels.dat");
    HeadlessRun missing = Velmoran(QStringLiteral("32830"), folder);
    EXPECT_EQ(3, missing.exitCode) << Describe(missing);
    EXPECT_EQ(QStringLiteral("Opening Pixels file failed %1 (it cannot be read)")
                  .arg(QString::fromStdString((f / "BA50Pixels.dat").string())),
              Said(missing));
    // The count promises 3 records but one follows: 4 + 3 x 4 = 16 bytes are needed and 8 are
    // there.
    WriteInts(f / "BA50Pixels.dat", {3, 1});
    missing = Velmoran(QStringLiteral("32830"), folder);
    EXPECT_EQ(QStringLiteral("Opening Pixels file failed %1 (it holds 8 bytes; 3 records need 16)")
                  .arg(QString::fromStdString((f / "BA50Pixels.dat").string())),
              Said(missing));
    EXPECT_FALSE(std::filesystem::exists(workbook.toStdString()));
}

TEST_F(CollectorRunTest, TheCollectorsTakeTheWorkbooksInNumberOrderAndNameWhatIsNoWorkbook) {
    const QString folder = Folder(QStringLiteral("books"));
    const std::filesystem::path f = folder.toStdString();
    const QString openpyxl = QStringLiteral("/lumbrid/openpyxl_cells.py");
    for (const char* name : {"CCoef002.xlsx", "CCoef010.xlsx"})
        ASSERT_EQ(0, Script(openpyxl, {QStringLiteral("table"), folder + "/" + name}).exitCode);
    ASSERT_EQ(0, Script(openpyxl, {QStringLiteral("coreg"), folder + QStringLiteral("/CCoef001.xlsx")}).exitCode);
    // Plain text under a workbook's name. Its number puts it between 002 and 010, so the test
    // shows that a file skipped midway does not stop the later ones from being collected.
    std::ofstream(f / "CCoef005.xlsx") << "no workbook";

    struct Case {
        const char* command;
        const char* finished;
        const char* collection;
        // Whether the first column holds the file's place among all listed files, or counts only
        // the workbooks collected.
        bool indexed;
    };
    const Case cases[] = {
        {"32831", "Outputing the single correlation coefficient of BAs finish", "SingleCCoefCollection.xlsx", true},
        {"32839", "Outputing the probabilty of FC finish", "FCProbabilityCollection.xlsx", false},
        {"32840", "Outputing the global correlation coefficient of BAs finish", "GlobalCCoefCollection.xlsx", true},
    };
    // The commands share one folder, so the later ones find the collections of the earlier ones in
    // it. Were those taken as input, the totals of 3 collected and 4 files would not hold.
    for (const Case& c : cases) {
        const HeadlessRun run = Velmoran(QString::fromUtf8(c.command), folder);
        EXPECT_EQ(3, run.exitCode) << c.command << Describe(run);  // a file was skipped
        const QString collection = folder + QStringLiteral("/") + QString::fromUtf8(c.collection);
        const QString said = Said(run);
        // Only the start is compared, which leaves the reason for the skip, after the bracket,
        // open.
        EXPECT_TRUE(said.startsWith(QString::fromUtf8(c.finished) + QStringLiteral("\n3 workbooks collected in ") +
                                    collection + QStringLiteral("\n1 of 4 files skipped: CCoef005.xlsx (")))
            << c.command << Describe(run);
        // Rows of 001 (the coregistration sheet: 5 rows), then 002 and 010 (the table: 5 rows each),
        // the collections of the other collectors never among them.
        const SheetCells cells = ReadWorkbookSheet(collection.toStdString());
        // The listed files are 001, 002, 005 and 010, at places 0 to 3. The skipped 005 keeps
        // place 2, so 010 is 3 where places are written and 2 where only collected workbooks are
        // counted.
        const struct {
            const char* name;
            int indexed, counted, rows;
        } inputs[] = {{"CCoef001.xlsx", 0, 0, 5}, {"CCoef002.xlsx", 1, 1, 5}, {"CCoef010.xlsx", 3, 2, 5}};
        // Runs on across the inputs without being reset, so the blocks must follow each other with
        // no gap: rows 1 to 5, 6 to 10 and 11 to 15.
        int row = 1;
        for (const auto& input : inputs) {
            const SheetCells own = ReadWorkbookSheet(f / input.name);
            for (int r = 0; r < input.rows; ++r, ++row) {
                EXPECT_EQ(WorkbookCell::Number(c.indexed ? input.indexed : input.counted), cells.At(row, 0)) << row;
                EXPECT_EQ(WorkbookCell::Text(input.name), cells.At(row, 1)) << row;
                // The number and the file name fill the first two columns, so source column 0
                // lands in column 2 and column 12 in column 14. Source row 0 is copied like the
                // others.
                for (int col = 0; col < 13; ++col) EXPECT_EQ(own.At(r, col), cells.At(row, col + 2)) << row << " " << col;
            }
        }
        // The row is now 16, just past the last block, and must be empty.
        EXPECT_EQ(WorkbookCell{}, cells.At(row, 0)) << c.command;
    }

    // An empty folder: the closing message, and no collection.
    const QString empty = Folder(QStringLiteral("empty"));
    const HeadlessRun none = Velmoran(QStringLiteral("32831"), empty);
    // Finding nothing to collect counts as success; exit code 3 above came from a skipped file.
    EXPECT_EQ(0, none.exitCode) << Describe(none);
    EXPECT_EQ(QStringLiteral("Outputing the single correlation coefficient of BAs finish\nNo workbook collected."),
              Said(none));
}

// Covariates 12.9, 300, -1.5, 7 and 20 (in cells A2 .. A6): images for 12.9 (as 12) and 7, equal to
// nibabel's; 300 and -1.5, which no byte holds, refuse their subjects by name, cell and value; the
// subject of 20 lacks a segment and is named too.
TEST_F(CollectorRunTest, TheCovariateImagesEqualNibabelsAndACovariateNoByteHoldsIsRefusedByName) {
    const QString study = Folder(QStringLiteral("study"));
    const QString script = QStringLiteral("/network/make_covariate_study.py");
    const HeadlessRun made = Script(script, {QStringLiteral("make"), Root(), study});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const HeadlessRun run = Velmoran(QStringLiteral("32829"), study);
    EXPECT_EQ(3, run.exitCode) << Describe(run);  // subjects skipped
    const QString said = Said(run);
    const QString edu = Root() + QStringLiteral("/WorkSpace/Template/Edu.xlsx");
    // Continues the refusal after the workbook's path: the first bracket closes the cell
    // reference, the last one the reason given for the subject.
    const QString outside = QStringLiteral(") lies outside 0 to 255, the values the covariate image's voxels hold; no "
                                           "image was written)");
    EXPECT_TRUE(said.startsWith(QStringLiteral("Obtaining Covariant Nim finish\n2 covariate images written to ") +
                                Root() + QStringLiteral("/LeftRightDeafNorm31Conn/Edu")))
        << Describe(run);
    // The values start in cell A2, so subject n has cell A(n+1): Sub02 is refused for A3 and Sub03
    // for A4.
    EXPECT_TRUE(said.endsWith(QStringLiteral("\n3 of 5 subjects skipped: Sub02 (its covariate 300 (cell A3 of ") + edu +
                              outside + QStringLiteral("; Sub03 (its covariate -1.5 (cell A4 of ") + edu + outside +
                              QStringLiteral("; Sub05 (no wc2*.hdr segment)")))
        << Describe(run);
    const QString out = Root() + QStringLiteral("/LeftRightDeafNorm31Conn/Edu/");
    // An image carries its subject's number, not a running count: the second image written is
    // Covariant4, and the refused subjects leave gaps.
    for (const char* name : {"Covariant1.nii", "Covariant4.nii"})
        EXPECT_TRUE(std::filesystem::exists((out + QString::fromUtf8(name)).toStdString())) << name;
    for (const char* name : {"Covariant2.nii", "Covariant3.nii", "Covariant5.nii"})
        EXPECT_FALSE(std::filesystem::exists((out + QString::fromUtf8(name)).toStdString())) << name;
    const HeadlessRun checked = Script(script, {QStringLiteral("check"), Root(), study});
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);

    // Fewer covariate values than subjects, or a cell that is no number: a message, nothing written.
    std::filesystem::remove_all(out.toStdString());
    // Three values for the same five subject folders. The output folder was removed just before,
    // so the last check of the test covers all the refused runs from here on.
    ASSERT_EQ(0, Script(script, {QStringLiteral("make"), Root(), study, QStringLiteral("--values"),
                                 QStringLiteral("1,2,3")})
                     .exitCode);
    HeadlessRun refused = Velmoran(QStringLiteral("32829"), study);
    EXPECT_EQ(3, refused.exitCode) << Describe(refused);
    EXPECT_EQ(edu + QStringLiteral(" holds 3 covariate values for 5 subject folders; nothing was written."),
              Said(refused));
    // Rewrites the covariate workbook with a text in A4, which must stop the whole command and not
    // just skip one subject.
    ASSERT_EQ(0, Script(QStringLiteral("/lumbrid/openpyxl_cells.py"), {QStringLiteral("covariates-text"), edu}).exitCode);
    refused = Velmoran(QStringLiteral("32829"), study);
    EXPECT_EQ(QStringLiteral("Cell A4 of the first sheet of \"") + edu +
                  QStringLiteral("\" holds the text \"n/a\"; a number belongs there"),
              Said(refused));
    std::filesystem::remove(edu.toStdString());
    refused = Velmoran(QStringLiteral("32829"), study);
    // With the workbook gone, only its path is required in the message; the rest of the wording is
    // left open.
    EXPECT_TRUE(Said(refused).contains(edu)) << Describe(refused);
    EXPECT_FALSE(std::filesystem::exists(out.toStdString()));
}

}  // namespace
