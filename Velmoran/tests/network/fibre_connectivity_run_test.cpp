// "BA Connection" of the small world network dialog run as a person scripts it:
//     velmoran --headless --command 32806 --set "DTI mode choice: ...=M" --press "BA Connection" --choose STUDY
// on studies written by testdata/network/make_fibre_study.py (numpy + nibabel): three subjects on the
// data root's 2 mm grid (modes 0 and 1) and on a 20 x 20 x 10 phantom (modes 2 and 3). The files
// the program writes are checked by the same script against numpy / scipy, from the tracks that
// FACTTrack returns for each subject (dumped here). The graph measures then read the new BAConn.dat.
#include "headless_run.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "core/MenuCommands.h"
#include "xlsx_reader.h"
#include "shell_quoted.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The label has equals signs of its own, so in the setting that Run builds the mode is what
// follows the last one: mode 2 gives "...3=EurlaDist=2".
const QString kDtiModeLabel = QStringLiteral("DTI mode choice: 0=BAMask, 1=AALMask,2=LocalBA;3=EurlaDist");
// Folder names inside Study(). Plain string order would put Sub10 before Sub2; each dump file
// carries its subject's name, so the order here does not matter to DumpAllTracks.
const char* const kSubjects[] = {"Sub1", "Sub2", "Sub10"};

// Makes the path a single shell word, so a space in it does not split the arguments handed to
// RunScript.
std::string Quoted(const fs::path& path) {
    std::string text(1, '\'');
    text += path.string();
    text += '\'';
    return text;
}

// The arguments go to the shell as they are, which lets one string carry a verb and several paths;
// callers quote the paths themselves. The result is the status of std::system, so the tests
// compare it with 0 and read nothing more from other values.
int RunScript(const std::string& arguments) {
    const std::string command = ShellQuoted(VELMORAN_PYTHON) + " " +
                                ShellQuoted(VELMORAN_TEST_DATA "/network/make_fibre_study.py") + " " + arguments;
    return std::system(command.c_str());
}

// The tracks FACTTrack returns for one subject: int32 count, int32 point counts, int16 x y z points.
void DumpTracks(const fs::path& subject, const char* labelName, const fs::path& out) {
    KVQ_DTIProcessing dti;
    float* directions = nullptr;
    int nx = 0, ny = 0, nz = 0;
    // FACTTrack sets nx, ny and nz through its reference parameters, and the size of the returned
    // array is known from them alone.
    const TRACKPAR* tracks = dti.FACTTrack((subject / "FA.nii").string(), (subject / "V1_0.nii").string(),
                                           (subject / labelName).string(), &directions, nx, ny, nz);
    // A fatal assertion leaves just this function: the failure is recorded, no dump is written for
    // this subject, and the caller's loop goes on.
    ASSERT_NE(tracks, nullptr) << subject;
    // One entry per voxel, also where a track has no points. A 20 x 20 x 10 grid gives 4000
    // entries, so the points start at byte 4 + 4 x 4000 = 16004.
    const int32_t count = nx * ny * nz;
    std::ofstream file(out, std::ios::binary);
    file.write(reinterpret_cast<const char*>(&count), 4);
    // All the counts come before the first point, so a reader can find track t by adding up the
    // counts before it, at 6 bytes a point.
    for (int32_t t = 0; t < count; ++t) file.write(reinterpret_cast<const char*>(&tracks[t].nPointCount), 4);
    for (int32_t t = 0; t < count; ++t)
        file.write(reinterpret_cast<const char*>(tracks[t].pstPoints),
                   static_cast<std::streamsize>(6) * tracks[t].nPointCount);
}

// googletest builds a new fixture for each test, so both folders start empty there. Within one
// test the runs share them, and a later run finds the files that an earlier one left.
class FibreConnectivityRun : public testing::Test {
protected:
    fs::path Root() const { return m_root.path().toStdString(); }
    fs::path Template() const { return Root() / "WorkSpace" / "Template"; }
    fs::path Study() const { return fs::path(m_work.path().toStdString()) / "study"; }
    fs::path Tracks() const { return fs::path(m_work.path().toStdString()) / "tracks"; }

    // Each call is a separate program process with m_root as its data root; state passes between
    // runs through files. The presses keep their list order and follow the setting, so the mode is
    // already given when the first button is named.
    HeadlessRun Run(int mode, const QStringList& presses = {QStringLiteral("BA Connection")}) {
        const QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--command"),
                                    QString::number(ID_SMALL_WORLD_NETWORK), QStringLiteral("--set"),
                                    kDtiModeLabel + u'=' + QString::number(mode)};
        QStringList all = arguments;
        for (const QString& press : presses) all << QStringLiteral("--press") << press;
        all << QStringLiteral("--choose") << QString::fromStdString(Study().string());
        return RunProgram(QStringLiteral(VELMORAN_PROGRAM), all, m_work.path(), m_root.path());
    }
    // Dumps of an earlier call are overwritten under the same names. The script has to check one
    // label volume's tracks before this is called for the next.
    void DumpAllTracks(const char* labelName) {
        fs::create_directories(Tracks());
        for (const char* subject : kSubjects)
            DumpTracks(Study() / subject, labelName, Tracks() / (std::string(subject) + ".tracks"));
    }
    // Reads in the machine's own byte order and drops a tail shorter than 4 bytes. A missing file
    // makes file_size throw, which googletest reports as a failure.
    std::vector<int32_t> ReadInts(const fs::path& path) const {
        std::vector<int32_t> values(fs::file_size(path) / 4);
        std::ifstream(path, std::ios::binary)
            .read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
        return values;
    }
    // One record is 84 x 84 int32, 28,224 bytes. With ten of them the file is longer than what two
    // or three subjects produce, so its size tells whether a run replaced it, appended to it or
    // left it alone.
    void WriteOldBAConn(int records) {
        fs::create_directories(Template());
        const std::vector<int32_t> old(static_cast<size_t>(records) * 84 * 84, 5);
        std::ofstream(Template() / "BAConn.dat", std::ios::binary)
            .write(reinterpret_cast<const char*>(old.data()), static_cast<std::streamsize>(old.size() * 4));
    }

    QTemporaryDir m_root;
    QTemporaryDir m_work;
};

// Bar positions 5, 36, 68, 100 of the range 1..100, as the runner prints them.
const QStringList kThreeSubjectProgress = {QStringLiteral("progress: 4 %"), QStringLiteral("progress: 35 %"),
                                           QStringLiteral("progress: 67 %"), QStringLiteral("progress: 100 %")};

// Other output may stand between the lines. After a miss the search position stays where it was,
// so one absent line does not make the later ones fail too.
void ExpectProgressInOrder(const HeadlessRun& run, const QStringList& lines) {
    int from = 0;
    for (const QString& line : lines) {
        const int at = run.out.indexOf(line, from);
        EXPECT_GE(at, 0) << line.toStdString() << "\n" << Describe(run);
        if (at >= 0) from = at + 1;
    }
}

TEST_F(FibreConnectivityRun, PhantomAreaFilesEqualNumpy) {
    ASSERT_EQ(0, RunScript("phantom " + Quoted(Study())));
    const HeadlessRun local = Run(2);
    ASSERT_EQ(0, local.exitCode) << Describe(local);
    EXPECT_TRUE(local.out.contains(QStringLiteral("step: Output LocalBAConn files finish"))) << Describe(local);
    // The percentage is the bar's way through its range, cut to a whole number: position 68 gives
    // (68 - 1) / 99 = 67.7, printed as 67.
    ExpectProgressInOrder(local, kThreeSubjectProgress);
    EXPECT_TRUE(MessagesOf(local).isEmpty()) << Describe(local);
    DumpAllTracks("BAMask.nii");
    EXPECT_EQ(0, RunScript("local " + Quoted(Tracks()) + " " + Quoted(Study()) + " " + Quoted(Template())));
    // Three subjects: 16 bytes of voxel counts per area; an area no subject has holds 3, 0, 0, 0.
    EXPECT_EQ(ReadInts(Template() / "BA5Pixels.dat"), (std::vector<int32_t>{3, 0, 0, 0}));
    // Each of the three records is a 0 x 0 matrix, so the file exists but holds no bytes.
    EXPECT_EQ(fs::file_size(Template() / "BA5Conn.dat"), 0u);

    // Uses the same study and Template folder as the mode 2 run. The distances depend on no
    // tracks, so the script gets no dump folder.
    const HeadlessRun distances = Run(3);
    ASSERT_EQ(0, distances.exitCode) << Describe(distances);
    EXPECT_TRUE(distances.out.contains(QStringLiteral("step: Output Euler distance files finish")))
        << Describe(distances);
    EXPECT_EQ(0, RunScript("distances " + Quoted(Study()) + " " + Quoted(Template())));
}

TEST_F(FibreConnectivityRun, BrainRegionFilesEqualNumpyAndTheMeasuresReadThem) {
    // This root just supplies the atlases for the study; the runs below write under m_root.
    const std::string atlasRoot = qgetenv("VELMORAN_DATA_ROOT").toStdString();
    ASSERT_FALSE(atlasRoot.empty()) << "the tests run with VELMORAN_DATA_ROOT set";
    if (!fs::exists(atlasRoot + "/WorkSpace/Template/BAMask.nii") ||
        !fs::exists(atlasRoot + "/ZQV/RenderTemplate/AALMNI2multi181217181Mask.nii")) {
        // The tool gets no argument, but the child process inherits the environment,
        // VELMORAN_DATA_ROOT included.
        const std::string command = "'" PREPARE_DATA_ROOT_TOOL "' > /dev/null 2>&1";
        ASSERT_EQ(0, std::system(command.c_str()));
    }
    ASSERT_EQ(0, RunScript("brain '" + atlasRoot + "' " + Quoted(Study())));
    // Has to precede the mode 0 run, whose size check depends on these records: appending would
    // leave 13 of them, and overwriting without truncation 10.
    WriteOldBAConn(10);

    const HeadlessRun brodmann = Run(0);
    ASSERT_EQ(0, brodmann.exitCode) << Describe(brodmann);
    EXPECT_TRUE(brodmann.out.contains(QStringLiteral("step: Output BAConn files finish"))) << Describe(brodmann);
    ExpectProgressInOrder(brodmann, kThreeSubjectProgress);
    EXPECT_EQ(fs::file_size(Template() / "BAConn.dat"), 3u * 28224) << "the ten old records are gone";
    DumpAllTracks("BAMask.nii");
    EXPECT_EQ(0, RunScript("whole " + Quoted(Tracks()) + " " + Quoted(Study()) + " " + Quoted(Template()) + " 0"));

    const HeadlessRun aal = Run(1);
    ASSERT_EQ(0, aal.exitCode) << Describe(aal);
    // An AAL record is 116 x 116 int32, 53,824 bytes.
    EXPECT_EQ(fs::file_size(Template() / "AALConn.dat"), 3u * 53824);
    // Replaces the Brodmann dumps, which the script has already checked above.
    DumpAllTracks("aal.nii");
    EXPECT_EQ(0, RunScript("whole " + Quoted(Tracks()) + " " + Quoted(Study()) + " " + Quoted(Template()) + " 1"));

    // The graph measures read the three new records.
    const HeadlessRun measure = Run(0, {QStringLiteral("Network degree")});
    ASSERT_EQ(0, measure.exitCode) << Describe(measure);
    EXPECT_EQ(QStringList{QStringLiteral("Network degree output finish")}, MessagesOf(measure)) << Describe(measure);
    const SheetCells cells =
        ReadWorkbookSheet(Root() / "WorkSpace" / "NetworkMeasures" / "Degree_BA_0.1.xlsx", "Regions");
    // Record 3 stands in row 3 and row 4 is blank; any of the ten old records still in the file
    // would have continued the list.
    EXPECT_EQ(WorkbookCell::Text("Record 3"), cells.At(3, 0));
    EXPECT_EQ(WorkbookCell(), cells.At(4, 0));
}

TEST_F(FibreConnectivityRun, EdgeCasesOfTheStudy) {
    // No subject folders: empty files, the bar stays at 5, the finish text is shown.
    fs::create_directories(Study());
    const HeadlessRun empty = Run(0);
    ASSERT_EQ(0, empty.exitCode) << Describe(empty);
    EXPECT_EQ(fs::file_size(Template() / "BAConn.dat"), 0u);
    EXPECT_EQ(fs::file_size(Template() / "BAEuclDist.dat"), 0u);
    EXPECT_TRUE(empty.out.contains(QStringLiteral("step: Output BAConn files finish"))) << Describe(empty);
    EXPECT_TRUE(empty.out.contains(QStringLiteral("progress: 4 %"))) << "position 5 of 1..100: " << Describe(empty);
    EXPECT_FALSE(empty.out.contains(QStringLiteral("progress: 100 %"))) << Describe(empty);

    // Two subjects: 56,448 bytes per Brodmann file, 107,648 for the AAL one.
    ASSERT_EQ(0, RunScript("phantom " + Quoted(Study())));
    fs::remove_all(Study() / "Sub10");
    // The AAL mode needs an aal.nii in each subject. Brodmann labels serve here because the sizes
    // alone are checked, and these do not depend on the labels.
    for (const char* subject : {"Sub1", "Sub2"})
        fs::copy_file(Study() / subject / "BAMask.nii", Study() / subject / "aal.nii");
    ASSERT_EQ(0, Run(0).exitCode);
    EXPECT_EQ(fs::file_size(Template() / "BAConn.dat"), 56448u);
    EXPECT_EQ(fs::file_size(Template() / "BAEuclDist.dat"), 56448u);
    ASSERT_EQ(0, Run(1).exitCode);
    EXPECT_EQ(fs::file_size(Template() / "AALConn.dat"), 107648u);

    // A subject without FA stops the job before anything is tracked; the old files stay.
    WriteOldBAConn(10);
    // The second subject is damaged while Sub1 stays complete, so a check made subject by subject
    // would have tracked Sub1 first.
    fs::remove(Study() / "Sub2" / "FA.nii");
    const HeadlessRun missing = Run(0);
    EXPECT_EQ(3, missing.exitCode) << "the job failed: " << Describe(missing);
    const QStringList messages = MessagesOf(missing);
    ASSERT_EQ(1, messages.size()) << Describe(missing);
    EXPECT_TRUE(messages[0].contains(QString::fromStdString((Study() / "Sub2").string()))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral("FA.nii"))) << messages[0].toStdString();
    // Ten records, not the two of the earlier successful run, show that the file was not
    // rewritten.
    EXPECT_EQ(fs::file_size(Template() / "BAConn.dat"), 10u * 28224);
    EXPECT_EQ(fs::file_size(Template() / "BAEuclDist.dat"), 56448u);

    // A mode outside 0..3 is a setting refused before any file is read: nothing is written.
    fs::remove_all(Template());
    // Sub2 still lacks its FA.nii, so getting the mode message with exit code 2, not the missing
    // file with 3, shows that the mode is checked first.
    const HeadlessRun unknown = Run(4);
    EXPECT_EQ(2, unknown.exitCode) << Describe(unknown);
    EXPECT_EQ(QStringList{QStringLiteral("DTI mode choice: 4 is none of 0 to 3 (0=BAMask, 1=AALMask, 2=LocalBA, "
                                         "3=EurlaDist). Nothing was read or written.")},
              MessagesOf(unknown));
    EXPECT_FALSE(fs::exists(Template()));
}

}  // namespace
