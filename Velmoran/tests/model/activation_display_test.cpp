// The Olvessa dialog's "Activation" and "Shortest Path(SP)" buttons and the ZQV visualization
// dialog, on 24-subject model files of the Brodmann atlas (and 3 of AAL) written by
// testdata/model/activation_display_reference.py over the render templates of the shared model
// study's data root. Tables and path lengths are checked against that script's numpy/scipy/networkx
// restatement of the chain; the views through the document's display mode and the view's records.

#include "app/MainFrame.h"
#include "core/ModelFiles.h"
#include "core/ModelResultRecord.h"
#include "core/NetworkMeasureRun.h"
#include "core/TaskSignalFiles.h"
#include "document/VelmoranDoc.h"
#include "headless_run.h"
#include "model/ActivationDisplay.h"
#include "model/ActivationModel.h"
#include "model/ModelDisplayCommands.h"
#include "model/ModelJobs.h"
#include "model/ShortestPathSpreadsheet.h"
#include "model/ZQVVisualizationDlg.h"
#include "model/fMRISmallWorldNetworkDlg.h"
#include "model_study.h"
#include "platform/CommandTable.h"
#include "platform/DialogControls.h"
#include "core/MenuCommands.h"
#include "platform/ProgressWin.h"
#include "platform/VelmoranApp.h"
#include "lumbrid/KVQ_Excel.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "quorvel/kvq_3dreconstruct.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "test_support.h"
#include "velmoran_common/data_root.h"
#include "viewer/VelmoranView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QSlider>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "../temp_folder.h"
#include "shell_quoted.h"

namespace fs = std::filesystem;

namespace {

// Follows an activation file from its name to what is shown for it. The tests rise in four layers:
// plain name and list rules, the model loader with the library's tables, both dialogs driven in
// this process through scripted prompts, and the whole program run as a headless child. The layers
// share one data root on disk, which PrepareDataRoot must fill before a fixture uses it. A test
// that moves, replaces or redirects anything there has to put it back, because later tests of the
// same process read the same root.
constexpr int kBA = 84, kAAL = 116, kSubjects = 24;
const char* const kActivationScript = VELMORAN_TEST_DATA "/model/activation_display_reference.py";

// The command goes through the shell, so callers quote every path in `arguments` themselves. The
// result is the status of std::system, of which the callers use one fact: 0 means the script
// succeeded.
int Script(const std::string& arguments) {
    return std::system((ShellQuoted(VELMORAN_PYTHON) + " " + ShellQuoted(kActivationScript) + " " + arguments).c_str());
}

// Single quotes keep the shell from splitting a path at spaces or expanding it. Nothing inside the
// path is escaped, so the path must not hold a single quote itself.
std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The model files every test process links to: 24 Brodmann subjects and 3 AAL subjects and the
// activation files, written once per build (a lock keeps concurrent processes from writing them
// twice; a stamp rewrites them when the script changes) and only read.
std::string MakeSharedModelOnce(const fs::path& folder) {
    // Only the parent is made here. The folder itself is created further down, under the lock,
    // once it is known that its contents have to be rewritten.
    fs::create_directories(folder.parent_path());
    // The lock file lies beside the folder, not in it, because the rebuild below removes the whole
    // folder. LOCK_EX waits until another process lets go; closing the descriptor at the end
    // releases the lock, and so does the end of a process that dies while holding it.
    const int lock = ::open((folder.string() + ".lock").c_str(), O_CREAT | O_RDWR, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        if (lock >= 0) ::close(lock);
        return "cannot lock " + folder.string();
    }
    // The stamp lies inside the folder, so remove_all takes it away with the files it vouches for.
    // It is written last, which means that a build that failed or was cut short leaves no stamp
    // and is done again by the next process.
    const fs::path stamp = folder / "made-by.txt";
    // Path and modification time of the script together: a script at another place or saved again
    // gives another text, and the files are rebuilt. Its contents are not compared, so a mere
    // touch also rebuilds.
    const std::string identity =
        std::string(kActivationScript) + " " + std::to_string(fs::last_write_time(kActivationScript).time_since_epoch().count());
    std::string problem;
    std::string stamped;
    // With no stamp file the read fails and `stamped` stays empty. That can't equal `identity`,
    // which holds at least the blank between path and time, so a first run builds the files.
    std::getline(std::ifstream(stamp), stamped);
    if (stamped != identity) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        fs::create_directories(folder);
        const fs::path activations = folder / "ZQV" / "Activation";
        // Each step runs only while `problem` is empty. The first failure is therefore the one
        // reported, and no later step works on a half-written model.
        if (Script("model " + Quoted(folder) + " 84 24 7") != 0) problem = "the BA model failed";
        if (problem.empty() && Script("model " + Quoted(folder) + " 116 3 11") != 0) problem = "the AAL model failed";
        const struct {
            // The loader picks subject or group from the tag in the name, so the names matter here
            // as much as the values. Sub0, sub3, Mrp3, Grp5, Grp3 and Sub30 are there for the edge
            // cases and refusals; the region count must fit the atlas in the name, since a file of
            // another length is refused.
            const char* name;
            int regions, seed;
        } files[] = {{"BA1,5Sub3ActivationFile.dat", kBA, 3},  {"BA1,5Sub0ActivationFile.dat", kBA, 3},
                     {"BA3Grp2ActivationFile.dat", kBA, 5},    {"BA7Trp1,2ActivationFile.dat", kBA, 5},
                     {"BA1,5sub3ActivationFile.dat", kBA, 3},  {"BA1,5Mrp3ActivationFile.dat", kBA, 3},
                     {"BA3Grp5ActivationFile.dat", kBA, 5},    {"BA3Grp3ActivationFile.dat", kBA, 5},
                     {"BA1,5Sub30ActivationFile.dat", kBA, 3}, {"AAL1,5Sub2ActivationFile.dat", kAAL, 9}};
        for (const auto& file : files)
            if (problem.empty() && Script("activation " + Quoted(activations / file.name) + " " +
                                          std::to_string(file.regions) + " " + std::to_string(file.seed)) != 0)
                problem = "an activation file failed";
        // Written on success alone. After a failure the folder stays without a stamp, so the next
        // test process tries again instead of linking to incomplete files.
        if (problem.empty()) std::ofstream(stamp) << identity << '\n';
    }
    ::close(lock);
    // An empty text means the files are ready, whether they were written now or found with a
    // matching stamp.
    return problem;
}

// The data root of this test program, once: the render templates and task files of the prepared
// root and the shared model files, linked.
std::string PrepareDataRoot() {
    // A static set by a lambda that runs on the first call only. Its result is kept for the whole
    // process, a failure too, so each fixture's SetUp reports the same text and the links are not
    // made twice. It also means the root isn't prepared again if VELMORAN_DATA_ROOT changes later.
    static std::string problem = [] {
        const ModelStudy& study = SharedModelStudy();
        if (!study.problem.empty()) return study.problem;
        const fs::path shared = ACTIVATION_MODEL_FOLDER;
        if (std::string made = MakeSharedModelOnce(shared); !made.empty()) return made;
        const fs::path zqv = DataRoot() / "ZQV";
        // Files one by one where a test moves a file aside: it moves this root's link, never the file.
        const struct {
            // Three folders come from the shared model files and "Task" from the prepared root.
            // The folder has the same name on both sides of the link.
            fs::path from;
            const char* folder;
        } linked[] = {{shared / "ZQV", "CausalConnectivity"},
                      {shared / "ZQV", "RegressCoefficient"},
                      {shared / "ZQV", "Activation"},
                      {study.preparedRoot / "ZQV", "Task"}};
        for (const auto& [from, folder] : linked) {
            fs::create_directories(zqv / folder);
            // A name that is already in this root is skipped, because create_symlink throws when
            // its target name exists. Both the folder and the links can thus be there from an
            // earlier preparation.
            for (const auto& file : fs::directory_iterator(from / folder))
                if (!fs::exists(zqv / folder / file.path().filename()))
                    fs::create_symlink(file.path(), zqv / folder / file.path().filename());
        }
        // These folders are linked whole, as no test here replaces a single file in them. A folder
        // the prepared root lacks is passed over without an error; a test that needs it then fails
        // with the program's own message.
        for (const char* folder : {"RenderTemplate", "BrainRegionColors", "ExcelTemplate"})
            if (fs::exists(study.preparedRoot / "ZQV" / folder) && !fs::exists(zqv / folder))
                fs::create_directory_symlink(study.preparedRoot / "ZQV" / folder, zqv / folder);
        return std::string();
    }();
    // Empty when the root is ready. The fixtures compare it with "" so that a failed preparation
    // shows its reason in the test output.
    return problem;
}

// The reference table of the script for an activation file.
std::vector<float> ReferenceTable(int n, const std::string& file, const std::string& kind, int number,
                                  const std::string& sizes = "12 12 0 0", int method = 1) {
    // The script hands its table over in a file, which goes away with this folder when the
    // function returns; the values have been read into memory by then.
    TempFolder temp;
    const fs::path out = temp.Path() / "table.bin";
    // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value. When
    // the script fails the table stays all zero, and ExpectTablesAgree then fails as well. `sizes`
    // holds the four group sizes, `method` the correction method and 0.05 the level; they must
    // match the settings of the model under test.
    EXPECT_EQ(0, Script("table " + Quoted(DataRoot()) + " " + std::to_string(n) + " " +
                        Quoted(ActivationFolder() / file) + " " + kind + " " + std::to_string(number) + " " + sizes +
                        " " + std::to_string(method) + " 0.05 " + Quoted(out)));
    // The table has two rows and columns beyond the regions: 84 regions give 86 x 86 floats and
    // 116 give 118 x 118. The workbook heads the first added column "Activation".
    std::vector<float> table(static_cast<size_t>(n + 2) * (n + 2));
    std::ifstream(out, std::ios::binary).read(reinterpret_cast<char*>(table.data()),
                                               static_cast<std::streamsize>(table.size() * 4));
    return table;
}

// Compares two square tables stored row by row. It returns nothing so that ASSERT can stop it at
// the first differing cell, which keeps a shifted table from printing thousands of failures; the
// caller carries on after such a stop.
void ExpectTablesAgree(const std::vector<float>& expected, const float* actual, int side, int fewestLinks = 6) {
    int links = 0;
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            // `side` is the full side with the two added columns, so row r starts at r x 86 for
            // Brodmann. Passing the region count instead would shift each row by two cells more
            // than the last.
            const float e = expected[static_cast<size_t>(r) * side + c];
            const float a = actual[static_cast<size_t>(r) * side + c];
            // The tolerance is 1e-5 for values up to 1 and grows with the value above that: an
            // expected 250 may be off by 0.0025. The tables hold floats, so a fixed tolerance
            // would be too strict for large entries.
            ASSERT_NEAR(e, a, 1e-5 * std::max(1.0f, std::fabs(e))) << "row " << r << ", column " << c;
            // Counts only cells between two regions. The two added rows and columns are left out,
            // since they could be filled even when no link passed the tests.
            links += (c < side - 2 && r < side - 2 && e != 0.0f);
        }
    EXPECT_GE(links, fewestLinks) << "the comparison covers links, not an empty table";
}

// Moves a file aside for the test and puts it back afterwards.
class FileAside {
public:
    // The rename throws if the file is missing, so a test can't pass by moving aside something
    // that was never there. What moves is the entry of this data root, which for a linked file is
    // the link.
    explicit FileAside(fs::path file) : m_file(std::move(file)), m_aside(m_file.string() + ".aside") {
        fs::rename(m_file, m_aside);
    }
    // Also runs when an ASSERT leaves the test early. Whatever the test put under the old name is
    // removed first, then the original comes back. Errors go into `ignored`, because an exception
    // leaving a destructor would end the program.
    ~FileAside() {
        std::error_code ignored;
        fs::remove(m_file, ignored);
        fs::rename(m_aside, m_file, ignored);
    }

private:
    // The order of these two matters: members are built in the order of declaration, and `m_aside`
    // is made from `m_file` after the constructor's argument has already been moved from.
    fs::path m_file, m_aside;
};

// The default settings with regions 1 and 5 chosen. The other defaults matter as well: the
// reference tables assume groups of 12 and 12, method 1 and level 0.05, so a changed default shows
// up as a difference from the script.
ModelAnalysisSettings Brodmann() {
    ModelAnalysisSettings settings;
    settings.regions = "1,5";
    return settings;
}

// For tests that call the loader directly, without a window. Each test gets its own library
// object, so no table is carried from one test to the next, while the data root is shared.
class ActivationDisplayModel : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ("", PrepareDataRoot()); }
    QtTestEnvironment m_environment;
    KVQ_fMRIProcessing m_processing;
};

}  // namespace

// `groupChoice` stands for the dialog's "Group choice" field. It decides the number for the Trp
// kind alone: "BA7Trp1,2" with field "2,3" gives 2, the first entry of the field, and not the 1
// that follows the tag. The other kinds read their digits from the name.
TEST(ActivationDisplayRules, TheTagScannerReadsTheFilesNamesAsTheyWereAlwaysRead) {
    const struct {
        const char* name;
        const char* groupChoice;
        AnalysisTagKind kind;
        int number;
    } cases[] = {
        {"BA1,5Sub3ActivationFile.dat", "1", AnalysisTagKind::Subject, 3},
        {"BA3Grp2ActivationFile.dat", "1", AnalysisTagKind::Group, 2},
        {"BA7Trp1,2ActivationFile.dat", "2,3", AnalysisTagKind::TwoGroups, 2},  // the field gives the group
        {"BA7Trp,2ActivationFile.dat", "2,3", AnalysisTagKind::TwoGroups, 0},   // no digit after the tag
        {"BA1,5sub3ActivationFile.dat", "1", AnalysisTagKind::None, 0},         // case-sensitive
        {"BA1Mrp4ActivationFile.dat", "1", AnalysisTagKind::Multiple, 4},
        {"BA1,5Sub0ActivationFile.dat", "1", AnalysisTagKind::Subject, 0},
        {"Sub3", "1", AnalysisTagKind::Subject, 3},
        {"xSub", "1", AnalysisTagKind::None, 0},  // the scan stops 3 characters before the end
        {"BA1Sub40000.dat", "1", AnalysisTagKind::Subject, 40000 - 65536},  // a 16-bit number
        {"AAL2Grp1Sub5.dat", "1", AnalysisTagKind::Group, 1},               // the first tag wins
    };
    for (const auto& c : cases) {
        // The scanner takes the bare file name and opens no file, so the names in this table need
        // not exist.
        const AnalysisTag tag = ScanAnalysisTag(c.name, c.groupChoice);
        EXPECT_EQ(c.kind, tag.kind) << c.name;
        EXPECT_EQ(c.number, tag.number) << c.name;
    }
}

// The numbers typed are counted from 1 and the results from 0: "2,5,9" uses 5 and 9 and gives 4
// and 8. The order is kept, as "84,1" gives 83 and 0, because the path is searched from the first
// region to the last.
TEST(ActivationDisplayRules, TheTwoRegionRuleTakesTheEntriesAroundTheLastComma) {
    const struct {
        const char* text;
        int first, last;
    } good[] = {{"3,17", 2, 16}, {"2,5,9", 4, 8}, {" 1, 10", 0, 9}, {"84,1", 83, 0}};
    for (const auto& c : good) {
        // -7 is no result of any case, so a reader that returns true without setting an output is
        // caught. With 0 as the start value "84,1" would hide a missing `last`.
        int first = -7, last = -7;
        std::string error;
        ASSERT_TRUE(ReadTwoRegions(c.text, kBA, "Brain regions of SP", first, last, error)) << c.text << error;
        EXPECT_EQ(c.first, first) << c.text;
        EXPECT_EQ(c.last, last) << c.text;
    }
    // One region, an empty side of the comma, a number outside 1 to 84, letters and an empty field
    // are all refused. The upper bound is the region count passed in, so "3,85" fails for Brodmann
    // but would lie within the 116 regions of AAL.
    for (const char* bad : {"5", "3,", ",3", "0,5", "3,85", "a,b", ""}) {
        int first = 0, last = 0;
        std::string error;
        EXPECT_FALSE(ReadTwoRegions(bad, kBA, "Brain regions of SP", first, last, error)) << bad;
        // The rule serves more than one field of the dialog, so the message has to name, in
        // quotes, the field that was passed in.
        EXPECT_NE(std::string::npos, error.find("\"Brain regions of SP\"")) << error;
    }
}

// ParseTaskRegions has two forms, chosen by the type of the result: one list for MASKPAR and three
// lists, parted by semicolons, for MULTITASKBRPAR. Both store regions counted from 0.
TEST(ActivationDisplayRules, ShortestPathAnalysisReadsTheTaskRegionsByTheCommaListRule) {
    MASKPAR single;
    std::string error;
    ASSERT_TRUE(ParseTaskRegions("1, 2", kBA, single, error)) << error;
    EXPECT_EQ(2, single.nChosen);
    EXPECT_EQ(0, single.nIndex[0]);
    EXPECT_EQ(1, single.nIndex[1]);
    EXPECT_EQ(kBA, single.nRegionCount);
    ASSERT_TRUE(ParseTaskRegions("1,2,", kBA, single, error)) << error;  // a trailing comma starts no entry
    EXPECT_EQ(2, single.nChosen);
    // An empty field is accepted and chooses no region. `single` still held two regions from the
    // parse before, so this also shows that a parse starts from a cleared count.
    ASSERT_TRUE(ParseTaskRegions("", kBA, single, error));
    EXPECT_EQ(0, single.nChosen);

    const struct {
        // `lists` holds the expected regions from 0, one inner list for each of the three parts.
        // "7,8" fills the first part and must leave the other two empty instead of failing.
        const char* text;
        std::vector<std::vector<int>> lists;
    } multiple[] = {{"1,2;3;4,5", {{0, 1}, {2}, {3, 4}}},
                    {"1;2;3;4", {{0}, {1}, {2}}},  // in list 3 a semicolon ends nothing: "3;4" reads as 3
                    {"7,8", {{6, 7}, {}, {}}}};
    for (const auto& c : multiple) {
        MULTITASKBRPAR lists;
        ASSERT_TRUE(ParseTaskRegions(c.text, kBA, lists, error)) << c.text << error;
        // nChosen says how much of the fixed array nIndex counts. Only that part is compared,
        // since what lies behind it has no meaning.
        for (int mode = 0; mode < 3; ++mode)
            EXPECT_EQ(c.lists[mode], std::vector<int>(lists.stMode[mode].nIndex,
                                                     lists.stMode[mode].nIndex + lists.stMode[mode].nChosen))
                << c.text << " list " << mode + 1;
    }
    // 201 valid entries. Each number is in range, so it is the length of the list that gets this
    // text refused, before it could run past the fixed array.
    std::string many;
    for (int k = 0; k < 201; ++k) many += "1,";
    for (const std::string& bad : {std::string("0"), std::string("85"), std::string("3,x"), many}) {
        EXPECT_FALSE(ParseTaskRegions(bad, kBA, single, error)) << bad;
        EXPECT_NE(std::string::npos, error.find("\"Choice of brain regions\"")) << error;
    }
}

// Loads each file's model, lets the library fold it into one table and compares that with the
// script's table. `kind` and `number` tell the script which subject or group to use, independent
// of the scanner: for Sub0 it is told 1, and for the Trp file group 2, which is what the loader
// has to arrive at by itself.
TEST_F(ActivationDisplayModel, SubjectAndGroupFilesGiveTheTablesOfTheNumpyChain) {
    const struct {
        const char* file;
        const char* kind;
        int number;
        const char* groupChoice;
    } cases[] = {{"BA1,5Sub3ActivationFile.dat", "Sub", 3, "1"},
                 {"BA1,5Sub0ActivationFile.dat", "Sub", 1, "1"},  // Sub0 is the first subject
                 {"BA3Grp2ActivationFile.dat", "Grp", 2, "1"},
                 {"BA7Trp1,2ActivationFile.dat", "Grp", 2, "2,3"}};  // "Group choice" 2,3: group 2
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ModelAnalysisSettings settings = Brodmann();
        settings.groupChoice = c.groupChoice;
        ActivationModel model;
        std::string error;
        ASSERT_TRUE(LoadActivationModel(ActivationFolder() / c.file, settings, m_processing, model, error)) << error;
        int stride = 0;
        // The library sets `stride`, the side of the table it returns. It is checked before the
        // table is read, because a table of another side would be walked with wrong row starts.
        const float* table = m_processing.RealActivECOut(model.activation.data(), model.Matrix(), kBA, 0, stride);
        ASSERT_EQ(86, stride);
        ExpectTablesAgree(ReferenceTable(kBA, c.file, c.kind, c.number), table, stride);
        if (std::string(c.kind) == "Grp") {
            // Groups are runs of subjects in file order, so group two starts where the 12 of group
            // one end: first 12, counted from 0, and 12 subjects long.
            EXPECT_EQ(12, model.slice.first);  // the 12 subjects after the first 12
            EXPECT_EQ(12, model.slice.count);
        }
    }
    // Subject 3 lies 2 blocks into each file: 2 x 84 x 6424 and 2 x 84 x 84 x 28 bytes.
    EXPECT_EQ(1079232u, 2 * RegressionBlockBytes(kBA));
    EXPECT_EQ(395136u, 2 * CausalBlockBytes(kBA));
}

TEST_F(ActivationDisplayModel, TheModelTheJobsBuildFromTheirStudyGivesTheTablesOfTheNumpyChain) {
    // The jobs' three subjects, built into a data root of this test's own.
    TempFolder root;
    // Read before the variable changes, because DataRoot() answers with the new folder afterwards.
    // This is the value put back at the end.
    const std::string sharedRoot = DataRoot().string();
    // The jobs and the path functions find their files through this variable, so from here on they
    // write to and read from the temporary root. The shared model files can't be overwritten by
    // the jobs.
    setenv("VELMORAN_DATA_ROOT", root.Path().c_str(), 1);
    struct RestoreRoot {
        std::string root;
        // Restoring in a destructor covers the early return of a failed ASSERT too. Without it the
        // later tests would look in a removed folder, as PrepareDataRoot doesn't run a second
        // time. `restore` is declared after `root`, so the variable is back before the folder
        // goes.
        ~RestoreRoot() { setenv("VELMORAN_DATA_ROOT", root.c_str(), 1); }
    } restore{sharedRoot};
    ModelJobSettings job;
    job.study = SharedModelStudy().study;
    job.timePoints = kStudyVolumes;
    std::string failure;
    // The loader needs both kinds beside the regression, so both are built before the first load.
    for (const CausalKind kind : {CausalKind::Synchronous, CausalKind::Asynchronous}) {
        job.kind = kind;
        ASSERT_TRUE(RunCausalConnectivityJob(job, m_processing, {}, failure)) << failure;
    }
    ASSERT_TRUE(RunRegressionCoefficientJob(job, m_processing, {}, failure)) << failure;
    const fs::path activation = root.Path() / "BA1,5Sub2ActivationFile.dat";
    const fs::path group = root.Path() / "BA1,5Grp2ActivationFile.dat";
    // The activation values come from the script, not from the jobs. The copy gives the same
    // values a group's name, so the two runs below differ only in the model that the tag chooses.
    ASSERT_EQ(0, Script("activation " + Quoted(activation) + " 84 21"));
    fs::copy_file(activation, group);

    ModelAnalysisSettings settings = Brodmann();
    // With sizes 1 and 2 group two starts at the second subject. The script gets the same numbers
    // below as "1 2 0 0 2 0.05": four sizes, the correction method and the level.
    settings.groupSizes[0] = 1, settings.groupSizes[1] = 2;  // subjects 2 and 3 are group 2
    settings.correctionMethod = 2;                           // uncorrected: three subjects pass little
    // A group of two subjects of the small study keeps few links.
    for (const auto& [file, kind, number, fewest] :
         {std::tuple{activation, "Sub", 2, 6}, std::tuple{group, "Grp", 2, 1}}) {
        SCOPED_TRACE(file.filename().string());
        ActivationModel model;
        std::string error;
        ASSERT_TRUE(LoadActivationModel(file, settings, m_processing, model, error)) << error;
        int stride = 0;
        const float* table = m_processing.RealActivECOut(model.activation.data(), model.Matrix(), kBA, 0, stride);
        ASSERT_EQ(86, stride);
        TempFolder temp;
        const fs::path out = temp.Path() / "table.bin";
        // Calls the script directly instead of through ReferenceTable, because that helper looks
        // for the activation file in the Activation folder, and these two files lie at the top of
        // the temporary root.
        ASSERT_EQ(0, Script("table " + Quoted(root.Path()) + " 84 " + Quoted(file) + " " + kind + " " +
                            std::to_string(number) + " 1 2 0 0 2 0.05 " + Quoted(out)));
        std::vector<float> expected(86 * 86);
        std::ifstream(out, std::ios::binary).read(reinterpret_cast<char*>(expected.data()), 86 * 86 * 4);
        ExpectTablesAgree(expected, table, stride, fewest);
    }

    // An activation file made from another study's model is not drawn over this one.
    std::vector<ACTIVEPAR> values;
    std::string error;
    ASSERT_TRUE(ReadActivationFile(activation, kBA, values, error)) << error;
    // The values are written back unchanged and only the recorded origin differs. The refusal must
    // therefore come from comparing the records, since the numbers themselves would still load.
    ModelOrigin elsewhere;
    elsewhere.step = "Single subject";
    elsewhere.study = "/elsewhere";
    elsewhere.subjects = {"Sub2"};
    elsewhere.timePoints = kStudyVolumes;
    ASSERT_TRUE(WriteActivationFile(activation, values.data(), kBA, error, RecordingCommit(elsewhere))) << error;
    ActivationModel model;
    // The whole message is compared, as it has to name both studies with their subjects and time
    // points, tell the user which button to press and say that nothing was written.
    EXPECT_FALSE(LoadActivationModel(activation, settings, m_processing, model, error));
    const std::string study = SharedModelStudy().study.string();
    EXPECT_EQ("\"" + activation.string() + "\" was made from the regression coefficients of /elsewhere (1 subject: "
              "Sub2; Time Points 40), but \"" + RegressionMatrixPath(ModelAtlas::Brodmann).string() +
                  "\" holds those of " + study + " (3 subjects: Sub1, Sub2, Sub3; Time Points 40): press \"Single "
                  "subject\" again for the model of " + study + ", or choose an activation file made from it. "
                  "Nothing was drawn or written.",
              error);
    // Another study's causal connectivity beside the regression: no model to draw.
    TempFolder studies;
    // A second study, for which only the synchronous file is made anew. The regression and the
    // asynchronous file stay with the first study, so the model files no longer belong together.
    LinkRotatedSubjects(studies.Path() / "other");
    job.study = studies.Path() / "other";
    job.kind = CausalKind::Synchronous;
    ASSERT_TRUE(RunCausalConnectivityJob(job, m_processing, {}, failure)) << failure;
    const std::string twoRuns = "\"" + CausalConnectivityPath(ModelAtlas::Brodmann, CausalKind::Synchronous).string() +
                                "\" holds the synchronous causal connectivity of " + job.study.string();
    // Uses the group's file, because the subject's file now carries the foreign origin and would
    // be refused for that reason instead. A find result of 0 means that the message begins with
    // this text.
    EXPECT_FALSE(LoadActivationModel(group, settings, m_processing, model, error));
    EXPECT_EQ(0u, error.find(twoRuns)) << error;
    // Nor are the shortest paths of every subject measured.
    KVQ_DTIProcessing dti;
    KVQ_Excel excel;
    ShortestPathRows rows;
    settings.spRegions = "1,5";
    // The spreadsheet path reads the same model files without any activation file, so it needs the
    // same check. `subjects` staying 0 shows that it refused before measuring anyone.
    EXPECT_FALSE(RunShortestPathRows(settings, m_processing, dti, excel, rows, error));
    EXPECT_EQ(0u, error.find(twoRuns)) << error;
    EXPECT_EQ(0, rows.subjects);
}

// The atlas comes from the settings, as it does from the dialog's checked button, and not from the
// "AAL" in the file name. 116 regions give a table of side 118.
TEST_F(ActivationDisplayModel, TheAALAtlasGivesAnEighteenSideTableAndTheCheckedAtlasDecides) {
    ModelAnalysisSettings settings = Brodmann();
    settings.atlas = ModelAtlas::AAL;
    ActivationModel model;
    std::string error;
    ASSERT_TRUE(LoadActivationModel(ActivationFolder() / "AAL1,5Sub2ActivationFile.dat", settings, m_processing,
                                    model, error))
        << error;
    int stride = 0;
    const float* table = m_processing.RealActivECOut(model.activation.data(), model.Matrix(), kAAL, 0, stride);
    ASSERT_EQ(118, stride);
    ExpectTablesAgree(ReferenceTable(kAAL, "AAL1,5Sub2ActivationFile.dat", "Sub", 2), table, stride);
    // A file of the other atlas is refused by its length, not read in part.
    EXPECT_FALSE(LoadActivationModel(ActivationFolder() / "BA1,5Sub3ActivationFile.dat", settings, m_processing,
                                     model, error));
    EXPECT_NE(std::string::npos, error.find("672")) << error;
}

TEST_F(ActivationDisplayModel, NamesWithoutAModelAndMissingOrShortFilesAreRefusedWithTheirTexts) {
    ModelAnalysisSettings settings = Brodmann();
    // Makes group three empty, so that "Grp3" names a group that exists but has no subjects.
    // "Grp5" lies past the four group sizes and gets a different text.
    settings.groupSizes[2] = 0;
    const struct {
        const char* file;
        const char* says;
    } cases[] = {
        {"BA1,5Mrp3ActivationFile.dat", "\"Mrp\" kind"},
        {"BA1,5sub3ActivationFile.dat", "names no subject or group"},
        {"BA3Grp5ActivationFile.dat", "There is no group 5"},
        {"BA3Grp3ActivationFile.dat", "which has no subjects"},
        {"BA1,5Sub30ActivationFile.dat", "holds 24 subjects; subjects 30 to 30 were asked for"},
        {"Missing.dat", "Opening file failed "},
    };
    // Each refusal must come with its own reason. The Sub30 file is well formed, so it gets as far
    // as the model files and fails on their 24 subjects.
    for (const auto& c : cases) {
        ActivationModel model;
        std::string error;
        EXPECT_FALSE(LoadActivationModel(ActivationFolder() / c.file, settings, m_processing, model, error)) << c.file;
        EXPECT_NE(std::string::npos, error.find(c.says)) << c.file << ": " << error;
    }
    // A group's test refuses a level it cannot use and a group past the model's subjects, before
    // any file is read.
    ModelAnalysisSettings level = settings, past = settings;
    // Each copy breaks one setting only, so the message can be traced to it. Group one's 12 and
    // group two's 20 make group two span subjects 13 to 32, while the model ends at 24.
    level.alpha = 5.0f;
    past.groupSizes[1] = 20;
    for (const auto& [refused, says] :
         {std::pair{level, "Correct: 5 is no significance level"},
          std::pair{past, "Number of participants: Group two (20) takes subjects 13 to 32, past the model's last "
                          "subject; the four group sizes count the model's subjects in file order. The model files "
                          "hold 24 subjects (1 to 24)."}}) {
        ActivationModel model;
        std::string error;
        EXPECT_FALSE(LoadActivationModel(ActivationFolder() / "BA3Grp2ActivationFile.dat", refused, m_processing,
                                         model, error));
        // The message must begin with the reason, because this is also the start that the headless
        // runs look for.
        EXPECT_EQ(0u, error.find(says)) << error;
    }
    const struct {
        fs::path file;
        const char* text;
    } missing[] = {{RegressionMatrixPath(ModelAtlas::Brodmann), kRegressionFileNotOpened},
                   {CausalConnectivityPath(ModelAtlas::Brodmann, CausalKind::Synchronous), kSynchronousFileNotOpened},
                   {CausalConnectivityPath(ModelAtlas::Brodmann, CausalKind::Asynchronous), kAsynchronousFileNotOpened}};
    // One file is missing at a time; `aside` puts it back at the end of each round. Otherwise the
    // second round would still stop at the first file's message.
    for (const auto& m : missing) {
        const FileAside aside(m.file);
        ActivationModel model;
        std::string error;
        EXPECT_FALSE(LoadActivationModel(ActivationFolder() / "BA1,5Sub3ActivationFile.dat", settings, m_processing,
                                         model, error));
        // Two lines: the text that belongs to the file, then its path with the system's reason for
        // the failed open.
        EXPECT_EQ(std::string(m.text) + "\n" + m.file.string() + ": No such file or directory", error);
    }
}

namespace {

// The closing note of a drawing of `file`: no record vouches for the prepared root's model files.
QString NoteOf(const fs::path& file) {
    // Builds one line for each file read, in a fixed order: the activation file, the regression,
    // then the synchronous and asynchronous connectivity. The tests compare the whole message, so
    // a change in the order or number of files read shows here as well.
    std::string note;
    for (const fs::path& read : {file, RegressionMatrixPath(ModelAtlas::Brodmann),
                                 CausalConnectivityPath(ModelAtlas::Brodmann, CausalKind::Synchronous),
                                 CausalConnectivityPath(ModelAtlas::Brodmann, CausalKind::Asynchronous)})
        note += (note.empty() ? "" : "\n") + ("The study of \"" + read.string()) +
                "\" is not known: no record of the step that made it vouches for it, so it was read as it is.";
    return QString::fromStdString(note);
}

// The program's window with the model dialog's buttons wired, on the prepared data root.
class ActivationDisplayDialog : public testing::Test {
protected:
    // Sets the Brodmann atlas explicitly, so the tests don't depend on which button the dialog
    // starts with. The view is checked first because the helpers dereference it without a test.
    void SetUp() override {
        ASSERT_EQ("", PrepareDataRoot());
        ASSERT_NE(nullptr, m_frame.View());
        Dialog().CheckRadioButton(CfMRISmallWorldNetworkDlg::IDC_BA, CfMRISmallWorldNetworkDlg::IDC_AAL,
                                  CfMRISmallWorldNetworkDlg::IDC_BA);
    }
    CfMRISmallWorldNetworkDlg& Dialog() { return *m_doc.m_pfMRISmallWorldNetworkDlg; }
    CVelmoranView& View() { return *m_frame.View(); }
    // Finds the field by its visible label, which has to match exactly as the callers write it:
    // "Correct " ends in a blank. A failed ASSERT leaves only this helper, so the test goes on
    // with the field unchanged.
    void Set(const char* label, const QString& value) {
        QWidget* field = FindLabelledEditBox(Dialog(), QString::fromUtf8(label));
        ASSERT_NE(nullptr, field) << label;
        ASSERT_TRUE(FillEditBox(*field, value)) << label;
    }
    // Queues the file before the click, because the chooser opens during the click and takes its
    // answer from the queue. Without a file the queue is empty and the chooser counts as
    // cancelled, which the tests use on purpose.
    void Press(int button, const fs::path& chosen = {}) {
        if (!chosen.empty()) m_prompts.openFiles.push_back(QString::fromStdString(chosen.string()));
        QAbstractButton* pressed = Dialog().Button(button);
        ASSERT_TRUE(pressed->isEnabled());
        pressed->click();
        // A view drawn as a job is presented when the job's end reaches the window thread.
        if (View().RenderingJobRuns()) {
            // Only drawing jobs are waited for. The spreadsheet job is left running when Press
            // returns, and the test has to call WaitForTheJob itself before it looks at messages
            // or files.
            ASSERT_TRUE(WaitForTheJob());
        }
    }
    QString RemainingLine() const { return m_doc.m_pProgressWin->RemainTimeText(); }
    // The spreadsheet branch runs as a job: its end is handled by the window thread's event loop.
    bool WaitForTheJob() {
        // Processes events while it waits, since the end of a job reaches the document as an event
        // on this thread; a plain sleep would never see it. After ten minutes it gives up and the
        // caller's ASSERT fails.
        return ProcessEventsUntil([this] { return m_doc.Jobs().IsIdle(); }, std::chrono::minutes(10));
    }

    // The order of the members is the order in which they are built: the Qt environment before any
    // window, the application and prompts before the document that takes them, and the document
    // before the frame. They are destroyed in reverse, so the frame goes first.
    QtTestEnvironment m_environment;
    CVelmoranApp m_app;
    ScriptedPrompts m_prompts;
    CVelmoranDoc m_doc{m_app, m_prompts};
    CMainFrame m_frame{m_app, m_doc};
};

using Dlg = CfMRISmallWorldNetworkDlg;

// openpyxl's values of a sheet: row, column (from 1) and value per line.
std::map<std::pair<int, int>, std::string> SheetValues(const fs::path& workbook, const std::string& sheet) {
    // Python prints each value with repr, so texts arrive with their quotes ('BA') and numbers in
    // a form that std::stod reads. Empty cells print nothing and are missing from the map: `at`
    // throws for them and `count` gives 0.
    const std::string output = RunPython(
        "import openpyxl\n"
        "ws = openpyxl.load_workbook(\"" + workbook.string() + "\")[\"" + sheet + "\"]\n"
        "for row in ws.iter_rows():\n"
        "    for c in row:\n"
        "        if c.value is not None: print(c.row, c.column, repr(c.value))\n");
    std::map<std::pair<int, int>, std::string> values;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        int r = 0, c = 0;
        std::string value;
        // Takes the rest of the line as the value, because a text such as 'Subject 1' holds a
        // blank. A line that doesn't start with two numbers is skipped.
        if (fields >> r >> c && std::getline(fields >> std::ws, value)) values[{r, c}] = value;
    }
    return values;
}

}  // namespace

// The Excel output shares the loader with the views but writes the table to a workbook named after
// the atlas and the activation file. The cells are read back with openpyxl, so the file is checked
// by a reader that isn't the program's own.
TEST_F(ActivationDisplayDialog, TheButtonsAreWiredAndTheExcelOutputHoldsTheTable) {
    EXPECT_TRUE(Dialog().Button(Dlg::IDC_ACTIVATION)->isEnabled());
    EXPECT_TRUE(Dialog().Button(Dlg::IDC_SHORTEST_PATH)->isEnabled());
    Dialog().CheckRadioButton(Dlg::IDC_3D, Dlg::IDC_EXCEL, Dlg::IDC_EXCEL);
    const fs::path file = ActivationFolder() / "BA3Grp2ActivationFile.dat";
    Press(Dlg::IDC_ACTIVATION, file);
    ASSERT_EQ(QStringList{QStringLiteral("Output excel file is over\n") + NoteOf(file)}, m_prompts.messages);
    const fs::path workbook = NetworkMeasureFolder() / "ActivationTable_BA_BA3Grp2ActivationFile.xlsx";
    ASSERT_TRUE(fs::exists(workbook));
    const auto cells = SheetValues(workbook, "BA3Grp2ActivationFile");
    const std::vector<float> expected = ReferenceTable(kBA, "BA3Grp2ActivationFile.dat", "Grp", 2);
    EXPECT_EQ("'BA'", cells.at({1, 1}));
    // Column 1 holds the row names, so region n stands in column n + 1: the 84 regions end at
    // column 85 and "Activation" follows in column 86.
    EXPECT_EQ("'Activation'", cells.at({1, 86}));
    int links = 0;
    for (int r = 0; r < 86; ++r)
        for (int c = 0; c < 86; ++c) {
            const float e = expected[static_cast<size_t>(r) * 86 + c];
            // Row 1 and column 1 are headings, so entry (0, 0) of the table is in row 2, column 2.
            // Cells holding zero must be written too, as `at` throws for a missing one.
            const double got = std::stod(cells.at({r + 2, c + 2}));
            ASSERT_NEAR(e, got, 1e-5 * std::max(1.0f, std::fabs(e))) << r << ", " << c;
            links += c < 84 && e != 0.0f;
        }
    EXPECT_GT(links, 5);
}

// A job is announced without any work behind it, which keeps the document busy for as long as the
// test needs. The queued file is the evidence: if a button opened the chooser, the queue would be
// empty afterwards.
TEST_F(ActivationDisplayDialog, WhileAJobRunsBothButtonsSaySoAndAskNothing) {
    m_doc.Jobs().JobStarted();  // a job of another window holds the library objects
    for (const int button : {Dlg::IDC_ACTIVATION, Dlg::IDC_SHORTEST_PATH}) {
        m_prompts.messages.clear();
        m_prompts.openFiles.push_back(QStringLiteral("unused.dat"));
        Press(button);
        EXPECT_EQ(QStringList{kAnotherJobIsRunning}, m_prompts.messages);
        EXPECT_EQ(1u, m_prompts.openFiles.size()) << "no file was asked for";
        m_prompts.openFiles.clear();
    }
    // Ends the announced job, so the document is idle again before the fixture takes it down.
    m_doc.Jobs().JobEnded(JobOutcome::Completed);
}

// View 20 shows the whole table as regions, view 21 a single path. Each must leave its own display
// mode and put the size of its picture into the view's records, which tell the view how to present
// the bits.
TEST_F(ActivationDisplayDialog, SeedAndShortestPathViewsLeaveTheirDisplayModesAndPictureSizes) {
    Set("3D views", QStringLiteral("20"));
    Set("Choice of brain regions", QStringLiteral("1,10,17"));
    Press(Dlg::IDC_ACTIVATION, ActivationFolder() / "BA1,5Sub3ActivationFile.dat");
    EXPECT_EQ(QStringList{NoteOf(ActivationFolder() / "BA1,5Sub3ActivationFile.dat")}, m_prompts.messages);
    EXPECT_EQ(kDisplayRegionRender, m_doc.m_nDisplayMode);
    // The 84 regions plus the two added columns of the table.
    EXPECT_EQ(86, View().m_nRenderRegions);
    int viewSize = 0, height = 0;
    // The size is asked from the renderer itself, so the test holds for whatever size it chooses
    // and only demands that the view recorded the same.
    m_doc.m_p3DReconstruct->GetImageInfo(viewSize, height);
    EXPECT_GT(viewSize, 0);
    EXPECT_EQ(viewSize, View().m_nRenderWidth);
    EXPECT_EQ(height, View().m_nRenderHeight);
    EXPECT_EQ(QStringLiteral("3D visualization has been completed"), RemainingLine());
    ASSERT_NE(nullptr, Dialog().pMaskCopy);
    ASSERT_NE(nullptr, Dialog().pTemplateCopy);

    // View 21: the path from region 10 to region 17 of "Choice of brain regions" (the last two).
    m_prompts.messages.clear();
    Set("3D views", QStringLiteral("21"));
    Press(Dlg::IDC_ACTIVATION, ActivationFolder() / "BA1,5Sub3ActivationFile.dat");
    EXPECT_EQ(QStringList{NoteOf(ActivationFolder() / "BA1,5Sub3ActivationFile.dat")}, m_prompts.messages);
    EXPECT_EQ(kDisplayShortestPath, m_doc.m_nDisplayMode);
    // The path picture is 100 wider and 100 higher than the template's 181 by 217: 281 by 317.
    EXPECT_EQ(181 + 100, View().m_nRenderWidth);
    EXPECT_EQ(217 + 100, View().m_nRenderHeight);
    EXPECT_EQ(kBA, View().m_nRegionCount);
    // The path and length of the library's search on the numpy table.
    const std::vector<float> table = ReferenceTable(kBA, "BA1,5Sub3ActivationFile.dat", "Sub", 3);
    int* path = nullptr;
    int count = 0;
    float length = 0.0f;
    // Regions 10 and 17 counted from 0. The search runs on the script's table and not on the
    // program's, so a wrong table in the program gives a different path or length here.
    ASSERT_EQ(1, m_doc.m_pDTIProcessing->DirectShortestPathBTPoints(9, 16, kBA, table.data(), &path, count, length));
    EXPECT_EQ(std::vector<int>(path, path + count), View().m_pPathNodes);
    EXPECT_FLOAT_EQ(length, View().m_fPathLength);
    if (count == 0) {
        EXPECT_GT(View().m_fPathLength, 9900.0f);  // shown as "infinity"
    }
}

TEST_F(ActivationDisplayDialog, ViewsThatRenderNothingSayWhyAndTheOthersRender) {
    // A known mode set beforehand, so that "unchanged" can be told from "set to the same value by
    // the drawing".
    m_doc.m_nDisplayMode = kDisplayThreePanes;
    for (const char* views : {"0", "-3"}) {
        m_prompts.messages.clear();
        Set("3D views", QString::fromUtf8(views));
        // If the program asked for a file here, the empty queue would give the text of a cancelled
        // choice. The message about the view number shows that the number is checked first.
        Press(Dlg::IDC_ACTIVATION);  // nothing is asked for
        ASSERT_EQ(1, m_prompts.messages.size()) << views;
        EXPECT_TRUE(m_prompts.messages[0].startsWith(QStringLiteral("\"3D views\" %1 shows nothing").arg(views)));
        EXPECT_EQ(kDisplayThreePanes, m_doc.m_nDisplayMode) << views;
    }
    // Every other view renders: whole-brain views leave display mode 3, colour views 4, the
    // whole-network and zoomed views 11 to 13 and 16 to 19 keep the mode they found.
    const struct {
        // The order of the rows counts. A view that keeps the mode shows whatever the row before
        // it left: 17, 11, 12 and 13 still show the three panes, 3 and 7 set their own modes, and
        // 16 keeps the mode of 7.
        const char* views;
        int mode;
    } rendered[] = {{"17", kDisplayThreePanes}, {"11", kDisplayThreePanes}, {"12", kDisplayThreePanes},
                    {"13", kDisplayThreePanes}, {"3", kDisplayRegionRender},
                    {"7", kDisplayColorBarRender}, {"16", kDisplayColorBarRender}};
    for (const auto& r : rendered) {
        m_prompts.messages.clear();
        Set("3D views", QString::fromUtf8(r.views));
        Press(Dlg::IDC_ACTIVATION, ActivationFolder() / "BA1,5Sub3ActivationFile.dat");
        EXPECT_EQ(QStringList{NoteOf(ActivationFolder() / "BA1,5Sub3ActivationFile.dat")}, m_prompts.messages)
            << r.views;
        EXPECT_EQ(r.mode, m_doc.m_nDisplayMode) << r.views;
    }
    // Views 11 to 13 get the mode pair as their flag; the renderer lays the display's one table out
    // as the only slice, so "Asynchronous" reads nothing past it and draws as "Synchronous" does.
    m_prompts.messages.clear();
    // The last row above left the colour bar mode, so the starting mode is set again before
    // checking that view 11 keeps it.
    m_doc.m_nDisplayMode = kDisplayThreePanes;
    Dialog().CheckRadioButton(Dlg::IDC_SYNCHRONOUS, Dlg::IDC_ASYNCHRONOUS, Dlg::IDC_ASYNCHRONOUS);
    Set("3D views", QStringLiteral("11"));
    Press(Dlg::IDC_ACTIVATION, ActivationFolder() / "BA1,5Sub3ActivationFile.dat");
    EXPECT_EQ(QStringList{NoteOf(ActivationFolder() / "BA1,5Sub3ActivationFile.dat")}, m_prompts.messages);
    EXPECT_EQ(kDisplayThreePanes, m_doc.m_nDisplayMode);
    Dialog().CheckRadioButton(Dlg::IDC_SYNCHRONOUS, Dlg::IDC_ASYNCHRONOUS, Dlg::IDC_SYNCHRONOUS);
    // A cancelled choice: its text and nothing else.
    m_prompts.messages.clear();
    Set("3D views", QStringLiteral("20"));
    Press(Dlg::IDC_ACTIVATION);
    EXPECT_EQ(QStringList{QStringLiteral("Opening file failed ")}, m_prompts.messages);
    // View 21 needs two regions.
    m_prompts.messages.clear();
    // View 21 takes its two ends from this field, and a single region can't name both. One message
    // and no note shows that nothing was read for a drawing.
    Set("3D views", QStringLiteral("21"));
    Set("Choice of brain regions", QStringLiteral("5"));
    Press(Dlg::IDC_ACTIVATION, ActivationFolder() / "BA1,5Sub3ActivationFile.dat");
    ASSERT_EQ(1, m_prompts.messages.size());
    EXPECT_TRUE(m_prompts.messages[0].startsWith(QStringLiteral("\"Choice of brain regions\" must hold two")));
}

TEST_F(ActivationDisplayDialog, ViewsWithoutARenderingPresentTheLastPictureAgain) {
    // Keeps the bits of the bitmap the library draws.
    struct StoredBitmap : DeviceContext {
        // Copies the bits, because they belong to the renderer and the next drawing may change
        // them. Rows are counted in DibRowBytes, which includes the padding at the end of a bitmap
        // row.
        void DrawBitmap(const DibInfoHeader& info, const unsigned char* data, int, int) override {
            width = info.biWidth, height = info.biHeight;
            bits.assign(data, data + static_cast<size_t>(DibRowBytes(width)) * height);
        }
        GLPresentStatus DrawPixelsGL(const GLPixelPresentation&) override { return GLPresentStatus::Drawn; }
        int width = 0, height = 0;
        std::vector<unsigned char> bits;
    };
    const fs::path file = ActivationFolder() / "BA1,5Sub3ActivationFile.dat";
    // View 7 is a picture the later views could not produce by chance, so equal bits mean that
    // this very picture was shown again.
    Set("3D views", QStringLiteral("7"));  // a colour view with its bar
    Press(Dlg::IDC_ACTIVATION, file);
    ASSERT_EQ(kDisplayColorBarRender, m_doc.m_nDisplayMode) << m_prompts.messages.join(u'\n').toStdString();
    StoredBitmap last;
    ASSERT_EQ(1, m_doc.m_p3DReconstruct->DrawDIB(&last, 0, 0));
    // These numbers have no rendering of their own. The file is still asked for and read, as the
    // note shows, but the renderer's bitmap must be the same byte for byte afterwards.
    for (const char* views : {"14", "15", "22", "40"}) {
        m_prompts.messages.clear();
        // View 7 left the colour bar mode; a different mode is set so that a view that sets it
        // again would be noticed.
        m_doc.m_nDisplayMode = kDisplayThreePanes;
        Set("3D views", QString::fromUtf8(views));
        Press(Dlg::IDC_ACTIVATION, file);
        EXPECT_EQ(QStringList{NoteOf(file)}, m_prompts.messages) << views;
        EXPECT_EQ(kDisplayThreePanes, m_doc.m_nDisplayMode) << views;  // the display mode stays
        StoredBitmap shown;
        ASSERT_EQ(1, m_doc.m_p3DReconstruct->DrawDIB(&shown, 0, 0));
        EXPECT_EQ(last.width, shown.width) << views;
        EXPECT_EQ(last.height, shown.height) << views;
        EXPECT_EQ(last.bits, shown.bits) << views;
    }
}

// With the 3D output the button draws the path in one file's model and takes the ends from "Brain
// regions of SP": 1 and 10 become 0 and 9 for the library. The spreadsheet output, tested next,
// asks for no file and measures all subjects.
TEST_F(ActivationDisplayDialog, ShortestPathAnalysisIn3DDrawsThePathOfTheFilesModel) {
    Set("Brain regions of SP", QStringLiteral("1,10"));
    Set("3D views", QStringLiteral("3"));  // plays no part
    Press(Dlg::IDC_SHORTEST_PATH, ActivationFolder() / "BA1,5Sub3ActivationFile.dat");
    EXPECT_EQ(QStringList{NoteOf(ActivationFolder() / "BA1,5Sub3ActivationFile.dat")}, m_prompts.messages);
    EXPECT_EQ(kDisplayShortestPath, m_doc.m_nDisplayMode);
    const std::vector<float> table = ReferenceTable(kBA, "BA1,5Sub3ActivationFile.dat", "Sub", 3);
    int* path = nullptr;
    int count = 0;
    float length = 0.0f;
    ASSERT_EQ(1, m_doc.m_pDTIProcessing->DirectShortestPathBTPoints(0, 9, kBA, table.data(), &path, count, length));
    EXPECT_EQ(std::vector<int>(path, path + count), View().m_pPathNodes);
    EXPECT_FLOAT_EQ(length, View().m_fPathLength);
    EXPECT_EQ(QStringLiteral("3D visualization has been completed"), RemainingLine());
}

// Here the activation is worked out for each subject from the task signal and the chosen regions,
// so no activation file is queued. The expected lengths are rebuilt in two steps: the library
// gives each subject's activation, and the script makes the tables and searches the paths.
TEST_F(ActivationDisplayDialog, ShortestPathAnalysisSpreadsheetHoldsEachSubjectsLengthInTheEndRegionsColumn) {
    Dialog().CheckRadioButton(Dlg::IDC_3D, Dlg::IDC_EXCEL, Dlg::IDC_EXCEL);
    const std::string regions = "1,2,3,5,8,13,17,21,34,40,55,60,70";
    Set("Choice of brain regions", QString::fromStdString(regions));
    Set("Brain regions of SP", QStringLiteral("3,17"));
    Press(Dlg::IDC_SHORTEST_PATH);
    // The click returns while the subjects are measured on the job's thread: the window answers,
    // and both buttons refuse to start a second run meanwhile.
    EXPECT_FALSE(m_doc.Jobs().IsIdle());
    Press(Dlg::IDC_SHORTEST_PATH);
    EXPECT_EQ(QStringList{kAnotherJobIsRunning}, m_prompts.messages);
    m_prompts.messages.clear();
    ASSERT_TRUE(WaitForTheJob());
    // The one message says where the workbook was written.
    EXPECT_EQ(QStringList{QStringLiteral("Output the shortest path has been completed. The workbook is ") +
                          QString::fromStdString(ShortestPathWorkbook(ModelAtlas::Brodmann, 3, 17).string())},
              m_prompts.messages);
    EXPECT_EQ(QStringLiteral("Output the shortest path has been completed"), RemainingLine());

    // The activation of every subject as the library gives it, for the reference's tables.
    TASKPARSSINGLEMODE task;
    std::string error;
    // The same inputs as the job reads: the task signal, the region mask from the text in the
    // field, and the regression records of all 24 subjects.
    ASSERT_TRUE(ReadTaskSignalSingleMode(TaskSignalSingleModePath(), task, error)) << error;
    MASKPAR mask;
    ASSERT_TRUE(ParseTaskRegions(regions, kBA, mask, error)) << error;
    std::vector<MLREGPAR> records;
    ASSERT_TRUE(ReadRegressionMatrix(RegressionMatrixPath(ModelAtlas::Brodmann), kBA, {0, kSubjects}, records, error));
    CORRECTPAR correct;
    // These must repeat the dialog's own settings: method 1 and level 0.05 for both the group test
    // and the activation, with groups of 12 and 12. Any difference would change which links
    // remain, and with them the lengths.
    correct.nGrpCorrectMethod = 1, correct.fAlpha = 0.05f, correct.nRegionCount = kBA;
    correct.nGrpSize[0] = 12, correct.nGrpSize[1] = 12;
    correct.nActCorrectMethod = 1, correct.fActAlpha = 0.05f;
    KVQ_fMRIProcessing processing;
    TempFolder temp;
    {
        // The inner block closes the stream, so the last bytes are on disk before the script opens
        // the file.
        std::ofstream out(temp.Path() / "activations.bin", std::ios::binary);
        for (int s = 0; s < kSubjects; ++s) {
            // The records lie subject after subject, one for each region, so subject s starts at s
            // x 84: the third subject at record 168.
            const ACTIVEPAR* values = processing.SubSingleTask_Activity(&mask, &task, records.data() + s * kBA, &correct);
            ASSERT_NE(nullptr, values);
            out.write(reinterpret_cast<const char*>(values), kBA * sizeof(ACTIVEPAR));
        }
    }
    // "2 16" are regions 3 and 17 counted from 0. The script answers with one length for each
    // subject, in file order.
    ASSERT_EQ(0, Script("paths " + Quoted(DataRoot()) + " 84 " + Quoted(temp.Path() / "activations.bin") +
                        " 2 16 " + Quoted(temp.Path() / "lengths.txt")));
    std::ifstream lengthsFile(temp.Path() / "lengths.txt");
    std::vector<double> lengths;
    for (double v; lengthsFile >> v;) lengths.push_back(v);
    ASSERT_EQ(static_cast<size_t>(kSubjects), lengths.size());

    const auto cells = SheetValues(NetworkMeasureFolder() / "ShortestPath_BA_3-17.xlsx", "Regions");
    int joined = 0;
    // Row 1 is the heading, so the subject with index s is in row s + 2. Region 17 has index 16
    // and stands in column 18; the other region columns must hold a written zero.
    for (int s = 0; s < kSubjects; ++s) {
        EXPECT_EQ("'Subject " + std::to_string(s + 1) + "'", cells.at({s + 2, 1}));
        for (int column = 0; column < kBA; ++column) {
            const double value = std::stod(cells.at({s + 2, column + 2}));
            if (column == 16)
                EXPECT_NEAR(lengths[s], value, 1e-6 * lengths[s]) << "subject " << s + 1;
            else
                EXPECT_EQ(0.0, value) << "subject " << s + 1 << ", region " << column + 1;
        }
        joined += lengths[s] < 9900;
    }
    // The row after the last subject, row 26, must not exist.
    EXPECT_EQ(0u, cells.count({kSubjects + 2, 1}));
    EXPECT_GT(joined, kSubjects / 2) << "the lengths are of paths, not of unjoined pairs";
}

// Each block below breaks one input of the AAL model, and its FileAside puts the file back when
// the block ends. The workbook is looked for after the blocks, since none of these runs may leave
// one.
TEST_F(ActivationDisplayDialog, ShortestPathAnalysisSpreadsheetRefusesWhatItCannotMeasure) {
    Dialog().CheckRadioButton(Dlg::IDC_3D, Dlg::IDC_EXCEL, Dlg::IDC_EXCEL);
    Set("Choice of brain regions", QStringLiteral("1,5"));
    Set("Brain regions of SP", QStringLiteral("3,17"));
    const fs::path workbook = NetworkMeasureFolder() / "ShortestPath_AAL_3-17.xlsx";
    Dialog().CheckRadioButton(Dlg::IDC_BA, Dlg::IDC_AAL, Dlg::IDC_AAL);
    {
        // The task signal is missing, so the job starts and then fails: the message comes at the
        // job's end and not from the click.
        const FileAside aside(TaskSignalSingleModePath());
        Press(Dlg::IDC_SHORTEST_PATH);
        ASSERT_TRUE(WaitForTheJob());
        EXPECT_EQ(QStringList{QStringLiteral("opening the task signal file failed")}, m_prompts.messages);
        // The progress window keeps its running text.
        EXPECT_EQ(QStringLiteral("Procedure is running,it will take about a few minutes"), RemainingLine());
    }
    {
        const FileAside aside(RegressionMatrixPath(ModelAtlas::AAL));
        m_prompts.messages.clear();
        Press(Dlg::IDC_SHORTEST_PATH);
        ASSERT_TRUE(WaitForTheJob());
        EXPECT_EQ(QStringList{QStringLiteral("File could not be opened")}, m_prompts.messages);
    }
    {
        // Files holding no subject: said, and no workbook.
        const fs::path synchronous = CausalConnectivityPath(ModelAtlas::AAL, CausalKind::Synchronous);
        const FileAside aside(synchronous);
        // The link was moved away, so this creates a new empty file in this root and leaves the
        // linked one untouched. FileAside removes it before it puts the link back.
        std::ofstream{synchronous};
        m_prompts.messages.clear();
        Press(Dlg::IDC_SHORTEST_PATH);
        ASSERT_TRUE(WaitForTheJob());
        ASSERT_EQ(1, m_prompts.messages.size());
        EXPECT_TRUE(m_prompts.messages[0].contains(QStringLiteral("holds no subject")));
    }
    {
        // A damaged record of the last subject's regression matrix, and an asynchronous file one
        // subject short, are refused before the first subject is measured: no workbook.
        const fs::path regression = RegressionMatrixPath(ModelAtlas::AAL);
        const FileAside aside(regression);
        // copy_file follows the link and writes a real file, so the damage below stays in this
        // root and doesn't reach the model files that other test processes read.
        fs::copy_file(regression.string() + ".aside", regression);
        {
            std::fstream damaged(regression, std::ios::in | std::ios::out | std::ios::binary);
            // Goes to the last record of the file, which is region 116 of the last subject, and
            // overwrites its first four bytes with a count of 201. The subjects before it are
            // intact, so a check made only as each subject came up would find this too late.
            damaged.seekp(static_cast<std::streamoff>(fs::file_size(regression) - sizeof(MLREGPAR)));
            const int32_t count = 201;
            damaged.write(reinterpret_cast<const char*>(&count), sizeof count);
        }
        m_prompts.messages.clear();
        Press(Dlg::IDC_SHORTEST_PATH);
        ASSERT_TRUE(WaitForTheJob());
        ASSERT_EQ(1, m_prompts.messages.size());
        EXPECT_TRUE(m_prompts.messages[0].contains(QStringLiteral("region 116: list 0 claims 201 entries")))
            << m_prompts.messages[0].toStdString();
    }
    {
        const fs::path asynchronous = CausalConnectivityPath(ModelAtlas::AAL, CausalKind::Asynchronous);
        const FileAside aside(asynchronous);
        fs::copy_file(asynchronous.string() + ".aside", asynchronous);
        // Cuts off exactly one subject's block, so the file still has a whole number of subjects,
        // one fewer than the others. Its length alone looks right; only the comparison with the
        // subjects asked for shows the gap.
        fs::resize_file(asynchronous, fs::file_size(asynchronous) - CausalBlockBytes(116));
        m_prompts.messages.clear();
        Press(Dlg::IDC_SHORTEST_PATH);
        ASSERT_TRUE(WaitForTheJob());
        ASSERT_EQ(1, m_prompts.messages.size());
        EXPECT_TRUE(m_prompts.messages[0].contains(QStringLiteral("were asked for")))
            << m_prompts.messages[0].toStdString();
    }
    EXPECT_FALSE(fs::exists(workbook));
    m_prompts.messages.clear();
    // One past the 116 regions of AAL, which is the atlas checked for this whole test.
    Set("Brain regions of SP", QStringLiteral("3,117"));
    Press(Dlg::IDC_SHORTEST_PATH);
    ASSERT_TRUE(WaitForTheJob());
    ASSERT_EQ(1, m_prompts.messages.size());
    EXPECT_TRUE(m_prompts.messages[0].contains(QStringLiteral("names region 117")));
    EXPECT_FALSE(fs::exists(workbook));
}

namespace {

// Adds only the second dialog. The setup, prompts and model dialog's helpers are inherited, so a
// test can drive both dialogs against one document.
class ZQVVisualizationDialog : public ActivationDisplayDialog {
protected:
    CZQVVisualizationDlg& Visualization() { return *m_doc.m_pZQVVisualizationDlg; }
};

}  // namespace

TEST_F(ZQVVisualizationDialog, TheMenuCommandShowsItOnceAtTheViewsTopRightWithItsDefaults) {
    m_frame.show();
    ASSERT_EQ(DispatchResult::Ran, m_frame.OnCommand(ID_ZQV_VISUALIZATION));
    // The second command must find the dialog already there: the count of 1 below shows that no
    // second one was made.
    ASSERT_EQ(DispatchResult::Ran, m_frame.OnCommand(ID_ZQV_VISUALIZATION));
    EXPECT_EQ(1, m_doc.m_nZQVVisualizationCount);
    CZQVVisualizationDlg& dialog = Visualization();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(QStringLiteral("ZQV Visualization Dialog"), dialog.windowTitle());
    // Positions are compared on the screen, so the view's corner is mapped to global coordinates
    // first. The dialog is measured with its frame, as the frame is what the user sees at the
    // corner.
    const QPoint topRight = View().mapToGlobal(View().rect().topRight());
    EXPECT_EQ(topRight.x(), dialog.frameGeometry().right());
    EXPECT_EQ(topRight.y(), dialog.frameGeometry().top());
    EXPECT_TRUE(FindButton(dialog, QStringLiteral("BA"))->isChecked());
    EXPECT_TRUE(FindButton(dialog, QStringLiteral("Axial Image"))->isChecked());
    EXPECT_FALSE(FindButton(dialog, QStringLiteral("Coronal Image"))->isChecked());
    EXPECT_EQ(QStringLiteral("0"), dialog.OffsetField()->text());
    // The middle of the slider's range of 0 to 300, which stands for the offset 0 shown in the
    // field.
    EXPECT_EQ(150, dialog.ctlSlider->value());
}

// The offset is 150 minus the slider's position, so the top of the slider is the positive end: 0
// gives 150, 300 gives -150, and 120 gives 30 further down. What a move draws comes from the last
// "Activation Show", not from the buttons as they stand.
TEST_F(ZQVVisualizationDialog, SliderTopMiddleAndBottomGiveTheOffsetsAndDrawOnlyWhatAShowRead) {
    CZQVVisualizationDlg& dialog = Visualization();
    m_doc.m_nDisplayMode = kDisplayThreePanes;
    for (const auto& [position, shown] : {std::pair{0, "150"}, std::pair{150, "0"}, std::pair{300, "-150"}}) {
        dialog.ctlSlider->setValue(position);
        EXPECT_EQ(QString::fromUtf8(shown), dialog.OffsetField()->text());
    }
    // Nothing shown yet: a move draws nothing.
    EXPECT_EQ(kDisplayThreePanes, m_doc.m_nDisplayMode);
    // No show has succeeded yet, so a move has neither file nor template. It must stay silent, or
    // each step of the slider would bring up a message.
    EXPECT_TRUE(m_prompts.messages.isEmpty());

    // A cancelled choice.
    FindButton(dialog, QStringLiteral("Activation Show"))->click();
    EXPECT_EQ(QStringList{QStringLiteral("Opening file failed ")}, m_prompts.messages);
    EXPECT_EQ(kDisplayThreePanes, m_doc.m_nDisplayMode);

    // A coronal slice of an 84-region file at the field's offset.
    dialog.ctlSlider->setValue(150);
    FindButton(dialog, QStringLiteral("Coronal Image"))->click();
    m_prompts.openFiles.push_back(QString::fromStdString((ActivationFolder() / "BA1,5Sub3ActivationFile.dat").string()));
    FindButton(dialog, QStringLiteral("Activation Show"))->click();
    // The messages were not cleared after the cancelled choice, so 1 means that this show added
    // none.
    EXPECT_EQ(1, m_prompts.messages.size());
    EXPECT_EQ(2, dialog.SliceAxis());
    EXPECT_EQ(kDisplayRegionValueSlice, m_doc.m_nDisplayMode);
    EXPECT_EQ(kBA, m_doc.m_nSliceRegionCount);
    EXPECT_EQ(181 + 40, m_doc.m_nSliceWidth);  // the template's x by its z, and the colour bar
    EXPECT_EQ(181, m_doc.m_nSliceHeight);
    EXPECT_NE(nullptr, m_doc.m_pSliceImage);
    std::vector<ACTIVEPAR> values;
    std::string error;
    ASSERT_TRUE(ReadActivationFile(ActivationFolder() / "BA1,5Sub3ActivationFile.dat", kBA, values, error));
    // Both ends start at 0, so the expected range always includes 0: for values that are all
    // positive the lowest stays 0. The dialog must work out its colour range by the same rule.
    float lowest = 0.0f, highest = 0.0f;
    for (const ACTIVEPAR& v : values) lowest = std::min(lowest, v.fValue), highest = std::max(highest, v.fValue);
    EXPECT_EQ(lowest, m_doc.m_fMinValue);
    EXPECT_EQ(highest, m_doc.m_fMaxValue);

    // An atlas changed after the show takes effect at the next show: a move draws the Brodmann slice.
    FindButton(dialog, QStringLiteral("AAL"))->click();
    dialog.ctlSlider->setValue(120);
    EXPECT_EQ(QStringLiteral("30"), dialog.OffsetField()->text());
    EXPECT_EQ(kBA, m_doc.m_nSliceRegionCount);
    // ... and a Brodmann file is refused by its length once AAL is checked.
    m_prompts.openFiles.push_back(QString::fromStdString((ActivationFolder() / "BA1,5Sub3ActivationFile.dat").string()));
    FindButton(dialog, QStringLiteral("Activation Show"))->click();
    EXPECT_EQ(2, m_prompts.messages.size());
    // The refused file must not replace what the last good show read, so the dialog still holds 84
    // regions and a move could go on drawing them.
    EXPECT_EQ(kBA, dialog.nActivationRegions);

    // Closed: nothing is held, a move draws nothing; showing again works.
    dialog.close();
    // Closing lets go of the template copies. The move after it is the real test: it must notice
    // that nothing is held and leave the display mode alone.
    EXPECT_EQ(nullptr, dialog.pMaskCopy);
    m_doc.m_nDisplayMode = kDisplayThreePanes;
    dialog.ctlSlider->setValue(100);
    EXPECT_EQ(kDisplayThreePanes, m_doc.m_nDisplayMode);
    // AAL is still checked from the step above and the dialog keeps it while closed, so Brodmann
    // has to be chosen again or the file would be refused by its length.
    FindButton(dialog, QStringLiteral("BA"))->click();
    m_prompts.openFiles.push_back(QString::fromStdString((ActivationFolder() / "BA1,5Sub3ActivationFile.dat").string()));
    FindButton(dialog, QStringLiteral("Activation Show"))->click();
    EXPECT_EQ(kDisplayRegionValueSlice, m_doc.m_nDisplayMode);
    EXPECT_NE(nullptr, dialog.pMaskCopy);
}

namespace {

// Runs the program as a separate process on the same data root. The temporary folder is the
// child's work folder and holds its settings and home, so the person's own are not touched.
class ActivationDisplayProgram : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ("", PrepareDataRoot()); }
    QtTestEnvironment m_environment;
    QTemporaryDir m_dir;
};

}  // namespace

TEST_F(ActivationDisplayProgram, TheVisualizationDialogDrawsACoronalSliceHeadless) {
    // The steps stand in the order a user would take them: open the dialog by its command number,
    // choose the plane, set the offset, then show. The file for the chooser is given before the
    // press that opens it.
    const QStringList arguments{
        QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32912"),
        QStringLiteral("--press"), QStringLiteral("Coronal Image"), QStringLiteral("--set"), QStringLiteral("mm=-20"),
        QStringLiteral("--choose"),
        QString::fromStdString((ActivationFolder() / "BA1,5Sub3ActivationFile.dat").string()),
        QStringLiteral("--press"), QStringLiteral("Activation Show")};
    const HeadlessRun run = RunProgram(QStringLiteral(VELMORAN_PROGRAM), arguments, m_dir.path(),
                                       QString::fromStdString(DataRoot().string()));
    EXPECT_EQ(0, run.exitCode) << Describe(run);
    // This dialog adds no note about files without a record, so a successful show prints no
    // message at all.
    EXPECT_TRUE(MessagesOf(run).isEmpty()) << Describe(run);
    // Nothing to choose: the runner cancels the chooser (status 3) and the dialog says so.
    const HeadlessRun cancelled =
        RunProgram(QStringLiteral(VELMORAN_PROGRAM),
                   {QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32912"),
                    QStringLiteral("--press"), QStringLiteral("Activation Show")},
                   m_dir.path(), QString::fromStdString(DataRoot().string()));
    EXPECT_EQ(3, cancelled.exitCode) << Describe(cancelled);
    ASSERT_EQ(1, MessagesOf(cancelled).size()) << Describe(cancelled);
    // The dialog's text ends in a blank, which is trimmed here so that the check doesn't depend on
    // how the printed line keeps it.
    EXPECT_EQ(QStringLiteral("Opening file failed"), MessagesOf(cancelled)[0].trimmed()) << Describe(cancelled);
}

TEST_F(ActivationDisplayProgram, TheShortestPathViewRunsHeadlessAndExitsWithZero) {
    const QStringList arguments{QStringLiteral("--headless"),
                                QStringLiteral("--command"),
                                QStringLiteral("32808"),
                                QStringLiteral("--set"),
                                QStringLiteral("3D views=21"),
                                QStringLiteral("--set"),
                                QStringLiteral("Choice of brain regions=1,10"),
                                QStringLiteral("--choose"),
                                QString::fromStdString((ActivationFolder() / "BA1,5Sub3ActivationFile.dat").string()),
                                QStringLiteral("--press"),
                                QStringLiteral("Activation")};
    // Views and path ends are set through the same labels as in the window tests, with "3D
    // views=21" split into label and value by the program.
    const HeadlessRun run = RunProgram(QStringLiteral(VELMORAN_PROGRAM), arguments, m_dir.path(),
                                       QString::fromStdString(DataRoot().string()));
    // The run ends with 0 although it prints a message: the note about files without a record is
    // information and doesn't count as a failure.
    EXPECT_EQ(0, run.exitCode) << Describe(run);
    EXPECT_TRUE(run.out.contains(QStringLiteral("remaining: 3D visualization is running,it will take about a few minutes")))
        << Describe(run);
    EXPECT_TRUE(run.out.contains(QStringLiteral("progress: 100 %"))) << Describe(run);
    // The note of the model files no record vouches for, as the README promises.
    EXPECT_EQ(QStringList{NoteOf(ActivationFolder() / "BA1,5Sub3ActivationFile.dat")},
              MessagesOf(run))
        << Describe(run);
}

// Every case is a setting the program can reject by looking at the fields, or at the subject
// count, alone. The exit status 2 sets such a run apart from a cancelled chooser, which ends with
// 3.
TEST_F(ActivationDisplayProgram, SettingsNoDisplayCanUseAreRefusedBeforeAFileIsReadAndEndTheRunWithTwo) {
    const QString groupFile = QString::fromStdString((ActivationFolder() / "BA3Grp2ActivationFile.dat").string());
    const QString subjectFile = QString::fromStdString((ActivationFolder() / "BA1,5Sub3ActivationFile.dat").string());
    const fs::path workbook = NetworkMeasureFolder() / "ActivationTable_BA_BA3Grp2ActivationFile.xlsx";
    const struct {
        QStringList settings;
        QString file;
        QString button;
        QString says;
    } cases[] = {
        {{QStringLiteral("Correct =5")}, groupFile, QStringLiteral("Activation"),
         QStringLiteral("Correct: 5 is no significance level")},
        {{QStringLiteral("Correct =0")}, groupFile, QStringLiteral("Activation"),
         QStringLiteral("Correct: 0 is no significance level")},
        // The model study holds 24 subjects: group two of 20 after group one's 12 ends at subject 32.
        {{QStringLiteral("Group two=20")}, groupFile, QStringLiteral("Activation"),
         QStringLiteral("Number of participants: Group two (20) takes subjects 13 to 32, past the model's last "
                        "subject; the four group sizes count the model's subjects in file order. The model files "
                        "hold 24 subjects (1 to 24).")},
        {{QStringLiteral("3D views=0")}, subjectFile, QStringLiteral("Activation"),
         QStringLiteral("\"3D views\" 0 shows nothing")},
        {{QStringLiteral("3D views=21"), QStringLiteral("Choice of brain regions=1,85")}, subjectFile,
         QStringLiteral("Activation"), QStringLiteral("\"Choice of brain regions\" names region 85; the atlas has "
                                                      "regions 1 to 84.")},
        {{QStringLiteral("Brain regions of SP=0,5")}, subjectFile, QStringLiteral("Shortest Path(SP)"),
         QStringLiteral("\"Brain regions of SP\" names region 0; the atlas has regions 1 to 84.")},
    };
    // The 3D pass runs all six cases. The Excel pass runs the three with the group's file, since
    // level and group sizes are checked for both outputs.
    for (const bool excel : {false, true}) {
        for (const auto& c : cases) {
            // The views and the shortest path's regions are read by the 3D output alone.
            if (excel && c.file == subjectFile) continue;
            std::error_code ignored;
            // Another test writes a workbook of this very name into the same root. It is removed
            // first, so that finding one after the run can only mean that this run wrote it.
            fs::remove(workbook, ignored);
            QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32808")};
            for (const QString& setting : c.settings) arguments << QStringLiteral("--set") << setting;
            if (excel) arguments << QStringLiteral("--press") << QStringLiteral("Excel");
            arguments << QStringLiteral("--choose") << c.file << QStringLiteral("--press") << c.button;
            const HeadlessRun run = RunProgram(QStringLiteral(VELMORAN_PROGRAM), arguments, m_dir.path(),
                                               QString::fromStdString(DataRoot().string()));
            const std::string what = c.settings.join(u' ').toStdString() + (excel ? " Excel" : " 3D");
            EXPECT_EQ(2, run.exitCode) << what << Describe(run);
            ASSERT_EQ(1, MessagesOf(run).size()) << what << Describe(run);
            EXPECT_TRUE(MessagesOf(run)[0].startsWith(c.says)) << what << ": " << MessagesOf(run)[0].toStdString();
            // The program prints this line when it starts a drawing, so its absence shows that the
            // refusal came first.
            EXPECT_FALSE(run.out.contains(QStringLiteral("3D visualization is running"))) << what << Describe(run);
            EXPECT_FALSE(fs::exists(workbook)) << what;
        }
    }
}

// Both dialogs read templates, but different ones, so each message must name its own mask file.
// The display mode set at the start has to survive both failures.
TEST_F(ZQVVisualizationDialog, MissingRenderTemplatesAreSaidAndNothingIsDrawn) {
    const FileAside aside(DataRoot() / "ZQV" / "RenderTemplate");  // this root's link, not the folder
    m_doc.m_nDisplayMode = kDisplayThreePanes;
    Press(Dlg::IDC_ACTIVATION, ActivationFolder() / "BA1,5Sub3ActivationFile.dat");
    ASSERT_EQ(1, m_prompts.messages.size());
    EXPECT_TRUE(m_prompts.messages[0].contains(QStringLiteral("ch2bet2multi181217181Mask.nii could not be read")))
        << m_prompts.messages[0].toStdString();
    m_prompts.openFiles.push_back(QString::fromStdString((ActivationFolder() / "BA1,5Sub3ActivationFile.dat").string()));
    FindButton(Visualization(), QStringLiteral("Activation Show"))->click();
    // Counts on from the first dialog's message, which was not cleared; the second entry is the
    // visualization dialog's.
    ASSERT_EQ(2, m_prompts.messages.size());
    EXPECT_TRUE(m_prompts.messages[1].contains(QStringLiteral("BAMNI2mut181217181Mask.nii could not be read")))
        << m_prompts.messages[1].toStdString();
    EXPECT_EQ(kDisplayThreePanes, m_doc.m_nDisplayMode);
    // A failed show must not leave a template half held, or a later move of the slider would try
    // to draw with it.
    EXPECT_EQ(nullptr, Visualization().pMaskCopy);
    // A level no group test can use is said before the missing templates are looked for.
    m_prompts.messages.clear();
    // Uses the group's file, because the level belongs to the group test. The templates are still
    // missing, so the message shows which of the two checks comes first.
    Set("Correct ", QStringLiteral("5"));
    Press(Dlg::IDC_ACTIVATION, ActivationFolder() / "BA3Grp2ActivationFile.dat");
    ASSERT_EQ(1, m_prompts.messages.size());
    EXPECT_TRUE(m_prompts.messages[0].startsWith(QStringLiteral("Correct: 5 is no significance level")))
        << m_prompts.messages[0].toStdString();
}
