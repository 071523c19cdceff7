// The network dialog's bottom row: the text table read column after column into a workbook, on a
// document with scripted choices (read back by the spreadsheet layer and by openpyxl); and the three
// DICOM tools pressed through the program on copies of pydicom's sample files, every output checked
// by pydicom, numpy and scipy (testdata/dicom/check_conversions.py).
#include "app/ModelessDialogs.h"
#include "core/TextNumberTable.h"
#include "document/VelmoranDoc.h"
#include "headless_run.h"
#include "lumbrid/KVQ_Excel.h"
#include "network/NetworkDialogTools.h"
#include "network/SmallWorldNetworkDlg.h"
#include "platform/VelmoranApp.h"
#include "test_support.h"
#include "shell_quoted.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// QStringLiteral builds its data at compile time, so VELMORAN_PROGRAM has to be a string literal
// supplied by the build, not a variable.
const QString kProgram = QStringLiteral(VELMORAN_PROGRAM);
// The DICOM tests copy their inputs out of this absolute folder. They call the throwing form of
// fs::copy_file, so an absent sample ends the test with an exception and nothing is skipped
// quietly.
const fs::path kPydicomFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files";

// Reads in binary so that line ends and DICOM bytes arrive unchanged. A file that cannot be opened
// gives an empty string, not an error, so compare the result with content known not to be empty.
std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The number for row r and column c stands at position c * rows + r in the text, while the result
// is stored row after row. With 2 rows and 3 columns, "1 2 3 4 5 6" has the columns (1 2), (3 4),
// (5 6), so the first row is 1 3 5 and the second 2 4 6.
TEST(TextNumberTable, ColumnAfterColumnFromTheFirstRowsTimesColumnsNumbers) {
    struct Case {
        const char* text;
        int rows, columns;
        std::vector<float> expected;  // row after row
    };
    // The byte-order mark is a separate literal from the digits because a hex escape takes in as
    // many hex digits as follow it: "\xBF1" would be read as one oversized character.
    const Case cases[] = {
        {"1 2 3 4 5 6", 2, 3, {1, 3, 5, 2, 4, 6}},
        // Line breaks mean nothing; signs, exponents and a leading '+' are numbers.
        {"1\n-2.5\t+3e1\r\n4E-1", 1, 4, {1, -2.5f, 30, 0.4f}},
        // What follows the table's numbers is not read.
        {"7 8 9 ten", 1, 3, {7, 8, 9}},
        // "1.5abc": the number is read, the rest is past the table.
        {"1.5abc 2", 1, 1, {1.5f}},
        // A byte-order mark before the text (a Windows editor's) is no part of the table.
        {"\xEF\xBB\xBF" "1 2 3 4 5 6", 2, 3, {1, 3, 5, 2, 4, 6}},
    };
    for (const Case& c : cases) {
        std::vector<float> values;
        std::string error;
        EXPECT_TRUE(ParseColumnMajorNumbers(c.text, c.rows, c.columns, values, error)) << c.text << ": " << error;
        // The floats are compared exactly, without a tolerance, so "4E-1" has to come out as the
        // same float as the literal 0.4f.
        EXPECT_EQ(c.expected, values) << c.text;
    }
    std::vector<float> huge;
    std::string error;
    // 1e39 fits a double but lies above the largest float (about 3.4e38), and -1e400 is too large
    // even for a double; both must turn into infinities and still count as numbers. 1e-400 is too
    // small for either type and becomes zero. The ASSERT guards the indexing below, which needs
    // three values.
    ASSERT_TRUE(ParseColumnMajorNumbers("1e39 -1e400 1e-400", 3, 1, huge, error)) << error;
    EXPECT_TRUE(std::isinf(huge[0]) && huge[0] > 0);
    EXPECT_TRUE(std::isinf(huge[1]) && huge[1] < 0);
    EXPECT_EQ(0.0f, huge[2]);
}

TEST(TextNumberTable, AFileThatDoesNotFillTheTableIsRefusedNotPadded) {
    std::string fifty;
    // Fifty numbers, ten to a line, each followed by a blank or a line break. A 34 x 3 table needs
    // 102, so the text runs out before the table is full.
    for (int k = 1; k <= 50; ++k) fifty += std::to_string(k) + (k % 10 == 0 ? "\n" : " ");
    struct Case {
        std::string text;
        int rows, columns;
        std::string says;
    };
    // Lines and characters are counted from 1, and leading blanks count: in "  x5 6" the word
    // starts at character 3. A byte-order mark inside the text counts as one character although it
    // takes three bytes. In "1 2\x01 3" the 2 is still read as a number, so the refusal names the
    // control character at position 4 after 2 numbers.
    const Case cases[] = {
        {fifty, 34, 3, "The file holds 50 numbers where a table of 34 rows (Row) and 3 columns (Col) needs 102."},
        {"7 8 9", 2, 2, "The file holds 3 numbers where a table of 2 rows (Row) and 2 columns (Col) needs 4."},
        {"", 1, 1, "The file holds 0 numbers where a table of 1 row (Row) and 1 column (Col) needs 1."},
        {"5 six 7", 3, 1,
         "The file holds \"six\" at line 1, character 3, which is no number, after 1 number; a table of 3 rows (Row) "
         "and 1 column (Col) needs 3."},
        {"1 2\n3 4\n  x5 6", 2, 3,
         "The file holds \"x5\" at line 3, character 3, which is no number, after 4 numbers; a table of 2 rows (Row) "
         "and 3 columns (Col) needs 6."},
        // What does not print is written out in the quoted word: a mark inside the text, a control.
        {"1 \xEF\xBB\xBF" "2", 2, 1,
         "The file holds \"<U+FEFF>2\" at line 1, character 3, which is no number, after 1 number; a table of 2 rows "
         "(Row) and 1 column (Col) needs 2."},
        {"1 2\x01 3", 2, 2,
         "The file holds \"\\x01\" at line 1, character 4, which is no number, after 2 numbers; a table of 2 rows "
         "(Row) and 2 columns (Col) needs 4."},
        {"none here", 2, 2,
         "The file holds \"none\" at line 1, character 1, which is no number, after 0 numbers; a table of 2 rows "
         "(Row) and 2 columns (Col) needs 4."},
    };
    for (const Case& c : cases) {
        // The 42 is a marker: it must still be the sole element after the refusal, which shows
        // that a failed parse hands over neither a partial table nor an emptied one.
        std::vector<float> values = {42};
        std::string error;
        EXPECT_FALSE(ParseColumnMajorNumbers(c.text, c.rows, c.columns, values, error)) << c.text;
        EXPECT_EQ(c.says, error);
        EXPECT_EQ(std::vector<float>{42}, values) << "left as it was";
    }
}

// Drives the text-table button without a window system prompt: a test writes a text file, sets Row
// and Col, queues the path the file prompt is to return, calls the handler and then looks at the
// recorded messages and at the workbook on disk.
class NetworkDialogToolsTest : public testing::Test {
protected:
    void SetUp() override {
        // The dialogs are made first, because Dialog() dereferences the document's pointer to one
        // of them.
        MakeModelessDialogs(m_doc);
        m_tools = std::make_unique<NetworkDialogTools>(m_doc, nullptr);
    }
    CSmallWorldNetworkDlg& Dialog() { return *m_doc.m_pSmallWorldNetworkDlg; }
    // Sets Row and Col as a person types them (the handler reads the fields first).
    void SetRowCol(int rows, int columns) {
        // Both members are set before UpdateData(false) carries them to the fields. Without that
        // call the handler's own reading of the fields would put the old sizes back.
        Dialog().nRow = rows;
        Dialog().nCol = columns;
        Dialog().UpdateData(false);
    }
    fs::path Write(const std::string& name, const std::string& text) {
        const fs::path path = fs::path(m_dir.path().toStdString()) / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement, and
        // the file is complete when the path is returned. An existing file of the same name is
        // replaced, which lets a test reuse one name.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The first sheet of a workbook read back by the spreadsheet layer.
    std::vector<float> ReadBack(const fs::path& workbook, int& rows, int& columns) {
        // The layer reports success as 1 and sets the pointer and both sizes. The cells are copied
        // into a vector while the reader still exists; a null pointer gives an empty vector, so
        // the caller's comparison fails instead of reading through it.
        KVQ_Excel excel;
        float* values = nullptr;
        EXPECT_EQ(1, excel.ReadWriteExcel(workbook, &values, rows, columns));
        return values ? std::vector<float>(values, values + rows * columns) : std::vector<float>{};
    }

    // The declaration order matters: members are built from top to bottom and destroyed in
    // reverse. The Qt environment comes up before everything else, the document is constructed
    // from the application and the prompts above it, and the tools, made from the document, go
    // before it does.
    QtTestEnvironment m_environment;
    CVelmoranApp m_app;
    ScriptedPrompts m_prompts;
    CVelmoranDoc m_doc{m_app, m_prompts};
    std::unique_ptr<NetworkDialogTools> m_tools;
    QTemporaryDir m_dir;
};

TEST_F(NetworkDialogToolsTest, TheTextTableBecomesTheFirstSheetBesideItsFile) {
    struct Case {
        const char* text;
        int rows, columns;
        std::vector<float> expected;
        const char* table;  // how the closing message names the table's size
    };
    // The sizes grow from case to case and share one workbook, so a sheet left over from the
    // previous case would show up as wrong values or a wrong size.
    const Case cases[] = {{"4", 1, 1, {4}, "1 row and 1 column"},
                          {"7 8 9 10", 2, 2, {7, 9, 8, 10}, "2 rows and 2 columns"},
                          {"1 2 3 4 5 6", 2, 3, {1, 3, 5, 2, 4, 6}, "2 rows and 3 columns"}};
    // Written empty here just to obtain the path; the loop fills it again for each case.
    const fs::path text = Write("rp_table.txt", "");
    const fs::path workbook = text.parent_path() / "rp_table.xlsx";
    for (const Case& c : cases) {
        Write("rp_table.txt", c.text);
        SetRowCol(c.rows, c.columns);
        m_prompts.openFiles.push_back(QString::fromStdString(text.string()));
        m_tools->OnVectxtToExcel();
        // Success says where the workbook went.
        EXPECT_EQ(QStringList{QStringLiteral("The table of %1 is stored in %2")
                                  .arg(QLatin1String(c.table), QString::fromStdString(workbook.string()))},
                  m_prompts.messages);
        EXPECT_EQ(std::vector<MessageSeverity>{MessageSeverity::Information}, m_prompts.severities);
        // The prompts object gathers messages over the whole test, and the checks above compare
        // complete lists, so both lists must be emptied before the next case.
        m_prompts.messages.clear();
        m_prompts.severities.clear();
        int rows = 0, columns = 0;
        // A re-run replaces the workbook.
        EXPECT_EQ(c.expected, ReadBack(workbook, rows, columns)) << c.text;
        EXPECT_EQ(c.rows, rows);
        EXPECT_EQ(c.columns, columns);
    }
    // openpyxl reads the last table as it stands, in the first sheet, without heading.
    const std::string script = "import openpyxl\nb = openpyxl.load_workbook(\"" + workbook.string() +
                               "\")\ns = b.worksheets[0]\nprint(b.sheetnames.index(s.title), "
                               "[[c.value for c in r] for r in s.iter_rows()])\n";
    // The leading 0 is the position of the sheet in the workbook. Cells stored as text would print
    // in quotes, so this also shows that the values are stored as numbers.
    EXPECT_EQ("0 [[1, 3, 5], [2, 4, 6]]\n", RunPython(script));
}

TEST_F(NetworkDialogToolsTest, CancelAnUnreadableFileOrNoCellWriteNothing) {
    const fs::path text = Write("numbers.txt", "1 2 3");
    const fs::path workbook = text.parent_path() / "numbers.xlsx";
    // A valid size, so that the two cases that follow are decided by the prompt and by the file,
    // not by Row and Col.
    SetRowCol(2, 2);
    m_tools->OnVectxtToExcel();  // no file chosen: Cancel
    EXPECT_TRUE(m_prompts.messages.isEmpty());
    const QString missing = QString::fromStdString((text.parent_path() / "missing.txt").string());
    m_prompts.openFiles.push_back(missing);
    m_tools->OnVectxtToExcel();
    ASSERT_EQ(1, m_prompts.messages.size());
    // The first line of the message carries the fixed pattern rp_*.txt whatever file was chosen;
    // the second names the actual path and the system's reason.
    EXPECT_EQ(QStringLiteral("Opening file rp_*.txt failed\n") + missing + QStringLiteral(": No such file or directory"),
              m_prompts.messages[0]);
    m_prompts.messages.clear();
    // No rows, a negative column count, and one more than each limit with the other dimension kept
    // small, so that each pair breaks a single bound.
    for (const auto& [rows, columns] : {std::pair{0, 3}, std::pair{2, -1}, std::pair{2, kTextTableMaxColumns + 1},
                                        std::pair{kTextTableMaxRows + 1, 1}}) {
        SetRowCol(rows, columns);
        m_prompts.openFiles.push_back(QString::fromStdString(text.string()));
        m_tools->OnVectxtToExcel();
        // ASSERT, because the checks below index the first message.
        ASSERT_EQ(1, m_prompts.messages.size()) << rows << " x " << columns;
        EXPECT_TRUE(m_prompts.messages[0].endsWith(QStringLiteral("Nothing was written."))) << m_prompts.messages[0].toStdString();
        if (columns == 1) {  // one column, not "1 columns"
            EXPECT_TRUE(m_prompts.messages[0].startsWith(
                QStringLiteral("A table of %1 rows and 1 column cannot be written").arg(rows)))
                << m_prompts.messages[0].toStdString();
        }
        m_prompts.messages.clear();
        // The size is refused before the file prompt, so the queued path is still there. Left in
        // place, it would be handed to a later call that expects a different file.
        m_prompts.openFiles.clear();  // the file was never asked for
    }
    EXPECT_FALSE(fs::exists(workbook));
    // Too few numbers: refused, no workbook.
    SetRowCol(2, 2);
    m_prompts.openFiles.push_back(QString::fromStdString(text.string()));
    m_tools->OnVectxtToExcel();
    // The parser's sentence comes first and the handler adds that nothing was written. The numbers
    // 1 2 3 fall one short of the four a 2 x 2 table needs.
    EXPECT_EQ(QStringList{QStringLiteral("The file holds 3 numbers where a table of 2 rows (Row) and 2 columns (Col) "
                                         "needs 4. Nothing was written.")},
              m_prompts.messages);
    m_prompts.messages.clear();
    EXPECT_FALSE(fs::exists(workbook));
    // A chosen workbook is never written over: its table goes to "<name>.xlsx.xlsx".
    const fs::path chosenWorkbook = Write("table.xlsx", "4 5");
    SetRowCol(1, 2);
    m_prompts.openFiles.push_back(QString::fromStdString(chosenWorkbook.string()));
    m_tools->OnVectxtToExcel();
    m_prompts.messages.clear();
    EXPECT_EQ("4 5", FileBytes(chosenWorkbook));
    EXPECT_TRUE(fs::exists(text.parent_path() / "table.xlsx.xlsx"));
}

// ---- the DICOM tools through the program ---------------------------------------------------------

std::string RunChecker(const std::string& tool, const fs::path& source, const fs::path& output,
                       const std::string& pixelsFrom) {
    // The tool goes in unquoted on purpose: "filter 3" has to reach the script as two arguments,
    // the operation and its size.
    std::string command = ShellQuoted(VELMORAN_PYTHON) + " " +
                          ShellQuoted(VELMORAN_TEST_DATA "/dicom/check_conversions.py") + " " + tool + " '" +
                          source.string() + "' '" + output.string() + "'";
    if (!pixelsFrom.empty()) command += " --pixels-from '" + pixelsFrom + "'";
    // Error output joins the report, so a Python traceback appears in the failure text. If the
    // script cannot be started the report lacks its "ok pixels" line, which is why the caller
    // looks for that line as well as for the absence of "FAIL".
    command += " 2>&1";
    std::string report;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        // A line longer than the buffer arrives in pieces, which the appending joins again.
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) report += buffer;
        ::pclose(pipe);
    }
    return report;
}

TEST(NetworkDialogDicomTools, EachToolConvertsEveryDicomFileAndNamesTheRest) {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    // The first four are expected to be converted and JPEG2000.dcm to be skipped. With notes.txt
    // added below, the folder holds six files, which gives the "2 of 6 files skipped" of the
    // message.
    const char* const sources[] = {"MR_small.dcm", "CT_small.dcm", "MR_small_implicit.dcm",
                                   "MR_small_jpeg_ls_lossless.dcm", "JPEG2000.dcm"};
    struct Tool {
        const char* button;
        const char* field;  // "" for none
        const char* value;
        const char* subfolder;
        const char* finished;
        const char* checker;
    };
    const Tool tools[] = {
        {"FiterTransf(dcm)", "FSize", "0", "Filtered", "DICOM filter transformation  finish", "filter 0"},
        {"FiterTransf(dcm)", "FSize", "1", "Filtered", "DICOM filter transformation  finish", "filter 1"},
        {"FiterTransf(dcm)", "FSize", "3", "Filtered", "DICOM filter transformation  finish", "filter 3"},
        {"Sample(dcm)", "Sample", "2", "Sampled", "DICOM sample  finish", "sample 2"},
        {"Sample(dcm)", "Sample", "3", "Sampled", "DICOM sample  finish", "sample 3"},
        {"Mirr", "", "", "Mirrored", "DICOM mirror  finish", "mirror"},
    };
    for (const Tool& tool : tools) {
        SCOPED_TRACE(std::string(tool.button) + " " + tool.value);
        // Each setting gets its own folder, such as Filtered0, Filtered1 and Filtered3, so outputs
        // of one filter size cannot be taken for those of another.
        const fs::path folder = fs::path(dir.path().toStdString()) / (std::string(tool.subfolder) + tool.value);
        fs::create_directories(folder);
        for (const char* name : sources) fs::copy_file(kPydicomFiles / name, folder / name);
        std::ofstream(folder / "notes.txt") << "1 2 3\n";
        // The inputs are kept as bytes before the first run; the comparison after both runs shows
        // that the tools write to the subfolder and leave the sources as they were.
        std::vector<std::string> before;
        for (const char* name : sources) before.push_back(FileBytes(folder / name));

        QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32806")};
        // The mirror tool has no setting, so its empty field name leaves out the --set pair.
        if (*tool.field) arguments << QStringLiteral("--set") << QStringLiteral("%1=%2").arg(tool.field, tool.value);
        arguments << QStringLiteral("--press") << QString::fromUtf8(tool.button) << QStringLiteral("--choose")
                  << QString::fromStdString(folder.string());
        for (int run = 0; run < 2; ++run) {
            const HeadlessRun done = RunProgram(kProgram, arguments, dir.path(), root);
            // Files left alone count as skipped: the run ends with status 3 and names them.
            EXPECT_EQ(3, done.exitCode) << Describe(done);
            const QString said = MessageOf(done);
            EXPECT_TRUE(said.startsWith(QStringLiteral("message: ") + QString::fromUtf8(tool.finished) +
                                        QStringLiteral("\n2 of 6 files skipped: JPEG2000.dcm (")))
                << said.toStdString();
            EXPECT_TRUE(said.contains(QStringLiteral("; notes.txt ("))) << said.toStdString();
            // The second run converts the inputs again, never the outputs in the subfolder.
            std::vector<std::string> outputs;
            for (const auto& entry : fs::directory_iterator(folder / tool.subfolder))
                outputs.push_back(entry.path().filename().string());
            // Checked after both runs: four outputs the first time, and still four the second,
            // under the same names. Taking in the subfolder's files would also change the "of 6"
            // in the message.
            EXPECT_EQ(4u, outputs.size());
        }
        for (size_t i = 0; i < std::size(sources); ++i) EXPECT_EQ(before[i], FileBytes(folder / sources[i])) << sources[i];
        EXPECT_EQ("1 2 3\n", FileBytes(folder / "notes.txt"));
        for (const char* name : {"MR_small.dcm", "CT_small.dcm", "MR_small_implicit.dcm", "MR_small_jpeg_ls_lossless.dcm"}) {
            // The checker is given MR_small.dcm as the source of pixels for the JPEG-LS file. For
            // the others the empty string leaves the option out.
            const std::string pixelsFrom =
                std::string(name) == "MR_small_jpeg_ls_lossless.dcm" ? (kPydicomFiles / "MR_small.dcm").string() : "";
            const std::string report = RunChecker(tool.checker, folder / name, folder / tool.subfolder / name, pixelsFrom);
            // Both checks are needed: an empty or broken-off report contains no "FAIL" either, and
            // the "ok pixels" line shows that the comparison was reached.
            EXPECT_EQ(std::string::npos, report.find("FAIL")) << name << "\n" << report;
            EXPECT_NE(std::string::npos, report.find("ok pixels")) << name << "\n" << report;
        }
    }
}

TEST(NetworkDialogDicomTools, AnEmptyFolderEndsWithTheFinishTextABadSizeBeforeAnyFile) {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    const fs::path empty = fs::path(dir.path().toStdString()) / "empty";
    fs::create_directories(empty / "Mirrored");  // a subfolder is no file
    // With nothing to convert, the run still ends with the plain finish text and status 0. The
    // subfolder is not counted as skipped, which would have brought status 3 and a second line.
    const HeadlessRun mirrored =
        RunProgram(kProgram,
                   {QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32806"),
                    QStringLiteral("--press"), QStringLiteral("Mirr"), QStringLiteral("--choose"),
                    QString::fromStdString(empty.string())},
                   dir.path(), root);
    EXPECT_EQ(0, mirrored.exitCode) << Describe(mirrored);
    EXPECT_EQ(QStringLiteral("message: DICOM mirror  finish"), MessageOf(mirrored)) << Describe(mirrored);

    const fs::path folder = fs::path(dir.path().toStdString()) / "one";
    fs::create_directories(folder);
    // One convertible file is present, so the missing output folders below come from the refused
    // setting and not from a lack of input.
    fs::copy_file(kPydicomFiles / "MR_small.dcm", folder / "MR_small.dcm");
    // Each setting is the first whole number below its allowed range: a filter size of 0 is
    // accepted, while a sampling step has to be at least 1.
    for (const auto& [button, setting, said] :
         {std::tuple{"FiterTransf(dcm)", "FSize=-1", "message: The filter size -1 is below 0; no file was filtered."},
          std::tuple{"Sample(dcm)", "Sample=0", "message: The sampling step 0 is below 1; no file was sampled."}}) {
        const HeadlessRun refused =
            RunProgram(kProgram,
                       {QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32806"),
                        QStringLiteral("--set"), QString::fromUtf8(setting), QStringLiteral("--press"),
                        QString::fromUtf8(button), QStringLiteral("--choose"), QString::fromStdString(folder.string())},
                       dir.path(), root);
        EXPECT_EQ(2, refused.exitCode) << Describe(refused);  // a refused setting
        EXPECT_EQ(QString::fromUtf8(said), MessageOf(refused)) << Describe(refused);
    }
    // Not even an empty output folder may be left behind, so the setting has to be checked before
    // the folder is created.
    EXPECT_FALSE(fs::exists(folder / "Filtered"));
    EXPECT_FALSE(fs::exists(folder / "Sampled"));
}

// Headless, a text file of 50 numbers for a 34 x 3 table is refused as a setting (exit 2) with the
// counts, and no workbook is written.
TEST(NetworkDialogTextTable, TooFewNumbersAreRefusedHeadlessWithExit2) {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    const fs::path text = fs::path(dir.path().toStdString()) / "rp_fifty.txt";
    {
        // The inner block closes the stream, so all fifty lines are on disk before the program
        // opens the file.
        std::ofstream out(text);
        for (int k = 1; k <= 50; ++k) out << k << '\n';
    }
    // Row and Col are set before the button is pressed, and --choose answers the file prompt with
    // a file here, where the DICOM tools receive a folder.
    const HeadlessRun run =
        RunProgram(kProgram,
                   {QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32806"),
                    QStringLiteral("--set"), QStringLiteral("Row=34"), QStringLiteral("--set"), QStringLiteral("Col=3"),
                    QStringLiteral("--press"), QStringLiteral("Vectxt->Excel"), QStringLiteral("--choose"),
                    QString::fromStdString(text.string())},
                   dir.path(), root);
    EXPECT_EQ(2, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringLiteral("message: The file holds 50 numbers where a table of 34 rows (Row) and 3 columns (Col) "
                             "needs 102. Nothing was written."),
              MessageOf(run))
        << Describe(run);
    // The workbook would stand beside the text file under the same stem, so this is the path to
    // look at.
    EXPECT_FALSE(fs::exists(text.parent_path() / "rp_fifty.xlsx"));
}

}  // namespace
