// The Brodmann-area fibre connectivity commands: the connectivity file of a tracking (32794), its
// analysis (32795) and the reading of a chosen workbook (32807). The program runs as a process with
// --command and --choose answers on a data root of its own; the analysis also runs on a document
// with its view, so that the matrix picture can be looked at. Reference values come from
// testdata/dti/ba_connectivity_reference.py (numpy, scipy, nibabel, openpyxl).

#include "platform/VelmoranApp.h"
#include "headless_run.h"
#include "app/ModelessDialogs.h"
#include "document/VelmoranDoc.h"
#include "prepared_data_root.h"
#include "test_support.h"
#include "velmoran_common/data_root.h"
#include "viewer/VelmoranView.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>
#include "missing_test_data.h"
#include "shell_quoted.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRegions = 84;
constexpr int64_t kRecordBytes = int64_t{4} * kRegions * kRegions;  // 28224
const QString kProgram = QStringLiteral(VELMORAN_PROGRAM);
const QString kReadFailed = QStringLiteral("message: Read BA Fibre connnectivity file failed");

// The reference script's standard output for these arguments.
std::string Reference(const std::string& arguments) {
    const std::string command = ShellQuoted(VELMORAN_PYTHON) + " " +
                                ShellQuoted(VELMORAN_TEST_DATA "/dti/ba_connectivity_reference.py") + " " + arguments;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    std::array<char, 4096> buffer{};
    while (pipe && std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) output += buffer.data();
    return output;
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::vector<int32_t> ReadRecords(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<int32_t> values(static_cast<size_t>(fs::file_size(path) / 4));
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
    return values;
}

// The workbook row of the analysis equals the reference's shortest-path lengths from region 1.
void ExpectWorkbookEqualsReference(const fs::path& workbook, const std::vector<std::string>& reference) {
    const std::vector<std::string> row = Words(Reference("workbook '" + workbook.string() + "'"));
    ASSERT_EQ(row.size(), 2u + kRegions) << "the name is two words, then 84 values";
    EXPECT_EQ(row[0] + " " + row[1], "Record 1");
    for (int r = 0; r < kRegions; ++r) {
        const double expected = std::stod(reference[1 + r]);
        EXPECT_NEAR(std::stod(row[2 + r]), expected, 1e-6 + 1e-5 * expected) << "region " << r + 1;
    }
}

// A data root of the test's own with the folder of the connectivity file.
class BrodmannFibreCommands : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(TemplateFolder()); }
    fs::path Root() const { return m_root.path().toStdString(); }
    fs::path TemplateFolder() const { return Root() / "WorkSpace" / "Template"; }
    fs::path ConnectivityFile() const { return TemplateFolder() / "BAConn.dat"; }
    QString Work(const QString& name) const { return m_work.filePath(name); }
    HeadlessRun Run(QStringList arguments) const {
        arguments.prepend(QStringLiteral("--headless"));
        return RunProgram(kProgram, arguments, m_work.path(), m_root.path());
    }
    // The template files of the prepared data root that the tracking reads.
    bool CopyTrackingTemplates(std::string& why) const {
        const fs::path prepared = UsePreparedDataRoot(why);
        if (prepared.empty()) return false;
        for (const char* name : {"RGB.hdr", "BAMask.nii"})
            fs::copy_file(prepared / "WorkSpace" / "Template" / name, TemplateFolder() / name,
                          fs::copy_options::overwrite_existing);
        return true;
    }

    QTemporaryDir m_root;
    QTemporaryDir m_work;
};

TEST_F(BrodmannFibreCommands, TubeBetweenTwoRegionsIsTheOnlyPairOfTheOneRecordFile) {
    std::string why;
    if (!CopyTrackingTemplates(why)) SKIP_FOR_MISSING_DATA(why);
    const std::vector<std::string> tube =
        Words(Reference("tube '" + (TemplateFolder() / "RGB.hdr").string() + "' '" +
                        (TemplateFolder() / "BAMask.nii").string() + "' '" + m_work.path().toStdString() + "'"));
    ASSERT_EQ(tube.size(), 3u);
    const int first = std::stoi(tube[0]), last = std::stoi(tube[1]), fibres = std::stoi(tube[2]);
    ASSERT_NE(first, last);
    // Three records of an earlier run: the command replaces them with its one record.
    Reference("write '" + ConnectivityFile().string() + "' 3 11");
    ASSERT_EQ(fs::file_size(ConnectivityFile()), 3 * kRecordBytes);

    const HeadlessRun run = Run({"--command", "32794", "--choose", Work("fa.dat"), "--choose", Work("dirs.dat")});
    ASSERT_EQ(0, run.exitCode) << Describe(run);
    EXPECT_EQ(MessageOf(run), QStringLiteral("message: Writing BA fibre connnectivity file finished")) << Describe(run);
    ASSERT_EQ(fs::file_size(ConnectivityFile()), kRecordBytes);
    std::vector<int32_t> expected(kRegions * kRegions, 0);
    expected[(first - 1) * kRegions + last - 1] = expected[(last - 1) * kRegions + first - 1] = fibres;
    EXPECT_EQ(ReadRecords(ConnectivityFile()), expected);
    // Nothing but the connectivity file was added beside the templates.
    EXPECT_EQ(QDir(QString::fromStdString(TemplateFolder().string())).entryList(QDir::Files),
              (QStringList{"BAConn.dat", "BAMask.nii", "RGB.hdr"}));
}

TEST_F(BrodmannFibreCommands, CancelOrAMissingTemplateLeavesTheConnectivityFileAlone) {
    Reference("write '" + ConnectivityFile().string() + "' 3 5");
    const std::vector<int32_t> before = ReadRecords(ConnectivityFile());
    QFile(Work("fa.dat")).open(QIODevice::WriteOnly);
    QFile(Work("dirs.dat")).open(QIODevice::WriteOnly);
    struct Case {
        QStringList arguments;
        QString message;
    };
    const Case cases[] = {
        {{"--command", "32794", "--choose", ""}, {}},
        {{"--command", "32794", "--choose", Work("fa.dat"), "--choose", ""}, {}},
        // No "RGB.hdr" in this data root.
        {{"--command", "32794", "--choose", Work("fa.dat"), "--choose", Work("dirs.dat")},
         QStringLiteral("message: Opening file failed")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const HeadlessRun run = Run(c.arguments);
        EXPECT_EQ(c.message.isEmpty() ? 0 : 3, run.exitCode) << Describe(run);  // 3: a failure was shown
        EXPECT_EQ(MessageOf(run), c.message) << Describe(run);
        EXPECT_EQ(ReadRecords(ConnectivityFile()), before);
    }
    // With the templates in place, an FA file that fits no grid is named and nothing is written.
    std::string why;
    if (!CopyTrackingTemplates(why)) SKIP_FOR_MISSING_DATA(why);
    const HeadlessRun run = Run({"--command", "32794", "--choose", Work("fa.dat"), "--choose", Work("dirs.dat")});
    EXPECT_TRUE(MessageOf(run).contains(QStringLiteral("fa.dat"))) << Describe(run);
    EXPECT_FALSE(MessageOf(run).contains(QStringLiteral("finished"))) << Describe(run);
    EXPECT_EQ(ReadRecords(ConnectivityFile()), before);
}

// A missing or empty file is named with what makes it; one whose last record is cut off (shorter
// than a record, or three records and part of a fourth) with its length and the record size: its
// first record is no sounder than the rest, so none is analysed.
TEST_F(BrodmannFibreCommands, FileShorterThanOneRecordCutOffOrMissingIsNotAnalysed) {
    const QString made = QStringLiteral("It is made from DTI tracking by the Brodmann fibre connectivity command "
                                        "(velmoran --command 32794), or by \"BA Connection\" with DTI mode 0 "
                                        "(BAMask).");
    const QString cutOff = QStringLiteral(", not whole records of 28224 bytes): its last record is cut off, so no "
                                          "record of it was read and nothing was written.");
    const QString file = QString::fromStdString(ConnectivityFile().string());
    const struct {
        int64_t bytes;  // -1: no file
        QStringList out;
    } cases[] = {
        {-1, {kReadFailed, file, made}},
        {0, {kReadFailed, file, made}},
        {kRecordBytes - 1, {kReadFailed, file + QStringLiteral(" (it holds 28223 bytes") + cutOff}},
        {3 * kRecordBytes + 1000, {kReadFailed, file + QStringLiteral(" (it holds 85672 bytes") + cutOff}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        fs::remove(ConnectivityFile());
        if (c.bytes >= 0) {
            std::ofstream(ConnectivityFile()).close();
            fs::resize_file(ConnectivityFile(), static_cast<uintmax_t>(c.bytes));
        }
        const HeadlessRun run = Run({"--command", "32795"});
        EXPECT_EQ(3, run.exitCode) << Describe(run);
        EXPECT_EQ(run.out, c.out) << Describe(run);
        EXPECT_FALSE(fs::exists(TemplateFolder() / "BAConnDistances.xlsx"));
    }
}

TEST_F(BrodmannFibreCommands, AnalysisOfTheFirstOfThreeRecordsEqualsScipy) {
    // 84672 bytes: three records, of which the analysis reads the first.
    Reference("write '" + ConnectivityFile().string() + "' 3 7");
    const std::vector<std::string> reference = Words(Reference("distances '" + ConnectivityFile().string() + "'"));
    ASSERT_EQ(reference.size(), 1u + kRegions);

    const HeadlessRun run = Run({"--command", "32795"});
    EXPECT_EQ(0, run.exitCode) << Describe(run);
    EXPECT_TRUE(run.out.isEmpty()) << Describe(run);  // the analysis ends without a message
    ExpectWorkbookEqualsReference(TemplateFolder() / "BAConnDistances.xlsx", reference);
}

TEST_F(BrodmannFibreCommands, ReadingAWorkbookSaysOnlyWhyAFileIsNone) {
    RunPython("import openpyxl\nbook = openpyxl.Workbook()\nbook.active.append([\"a\", \"b\"])\n"
              "book.active.append([1.5, 2])\nbook.save(\"" + Work("table.xlsx").toStdString() + "\")\n");
    ASSERT_TRUE(QFile::exists(Work("table.xlsx")));
    QFile text(Work("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a workbook\n");
    text.close();

    const HeadlessRun cancelled = Run({"--command", "32807", "--choose", ""});
    EXPECT_TRUE(cancelled.out.isEmpty()) << Describe(cancelled);
    const HeadlessRun table = Run({"--command", "32807", "--choose", Work("table.xlsx")});
    EXPECT_EQ(0, table.exitCode) << Describe(table);
    EXPECT_TRUE(table.out.isEmpty()) << Describe(table);
    const HeadlessRun notes = Run({"--command", "32807", "--choose", Work("notes.txt")});
    EXPECT_EQ(3, notes.exitCode) << Describe(notes);
    ASSERT_EQ(notes.out.size(), 1) << Describe(notes);
    EXPECT_TRUE(notes.out[0].contains(QStringLiteral("notes.txt"))) << Describe(notes);
}

// The analysis on a document with its view: the workbook row and the matrix picture, white where
// the adjacency has an edge (and on the diagonal), black elsewhere, centred in the view.
TEST(BrodmannFibreAnalysisView, MatrixPictureShowsTheEdgesOfTheFirstRecord) {
    EnsureQtApplication();
    UseTemporaryDataRootAndSettings();
    const fs::path folder = DataRoot() / "WorkSpace" / "Template";
    fs::create_directories(folder);
    Reference("write '" + (folder / "BAConn.dat").string() + "' 3 3");
    const std::vector<std::string> reference = Words(Reference("distances '" + (folder / "BAConn.dat").string() + "'"));
    ASSERT_EQ(reference.size(), 1u + kRegions);

    ScriptedPrompts prompts;
    CVelmoranApp app;
    CVelmoranDoc doc(app, prompts);
    MakeModelessDialogs(doc);
    CVelmoranView view(doc);
    view.resize(1000, 700);
    doc.OnBAFibreConnAnalysis();
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(u'\n').toStdString();
    ExpectWorkbookEqualsReference(folder / "BAConnDistances.xlsx", reference);

    const QImage grab = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    grab.save(TestPicturesFolder(QStringLiteral("brodmann_fibre")) + QStringLiteral("/ba_connectivity_matrix.png"));
    const QRect picture(1000 / 2 - kRegions / 2, 700 / 2 - kRegions / 2, kRegions, kRegions);
    int white = 0;
    for (int y = 0; y < grab.height(); ++y)
        for (int x = 0; x < grab.width(); ++x) {
            const QRgb pixel = grab.pixel(x, y);
            if (pixel == qRgb(0, 0, 0)) continue;
            EXPECT_EQ(pixel, qRgb(255, 255, 255)) << x << "," << y;
            EXPECT_TRUE(picture.contains(x, y)) << x << "," << y;
            ++white;
        }
    EXPECT_EQ(white, std::stoi(reference[0]));
}

}  // namespace
