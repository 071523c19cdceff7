// Local network renderings of one Brodmann area: the sums by voxel pair, the 2 % cut, the thinning
// and the pair classes worked by hand; the three commands on a document with a recording presenter,
// on per-area files written from the data root's Brodmann atlas by
// testdata/network/make_area_networks.py and checked against its numpy restatement; and the
// commands through the program.
#include "app/CommandLine.h"
#include "app/CommandRunner.h"
#include "app/MainFrame.h"
#include "document/VelmoranDoc.h"
#include "headless_run.h"
#include "network/LocalNetworkCommands.h"
#include "network/LocalNetworks.h"
#include "platform/CommandTable.h"
#include "platform/ConsoleProgress.h"
#include "platform/ConsolePrompts.h"
#include "platform/ProgressWin.h"
#include "core/MenuCommands.h"
#include "platform/QtDeviceContext.h"
#include "platform/VelmoranApp.h"
#include "test_support.h"
#include "velmoran_common/windows_rand.h"
#include "viewer/VelmoranView.h"
#include "missing_test_data.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <variant>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

// With a display the program's own platform (the OpenGL pictures need it); offscreen otherwise.
const bool kUseDisplay = [] {
    if (std::getenv("DISPLAY") == nullptr) return false;
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}();

// Qt's warnings while one is alive (a window whose OpenGL context cannot be made current says so).
class QtWarnings {
public:
    QtWarnings() {
        s_kept = &m_texts;
        m_previous = qInstallMessageHandler(&QtWarnings::Keep);
    }
    ~QtWarnings() {
        qInstallMessageHandler(m_previous);
        const std::lock_guard<std::mutex> lock(s_mutex);
        s_kept = nullptr;
    }
    std::string Texts() const {
        const std::lock_guard<std::mutex> lock(s_mutex);
        return m_texts.join(u'\n').toStdString();
    }

private:
    static void Keep(QtMsgType type, const QMessageLogContext&, const QString& text) {
        const std::lock_guard<std::mutex> lock(s_mutex);
        if (type != QtDebugMsg && type != QtInfoMsg && s_kept != nullptr) s_kept->append(text);
    }
    static inline std::mutex s_mutex;
    static inline QStringList* s_kept = nullptr;
    QStringList m_texts;
    QtMessageHandler m_previous = nullptr;
};

const QString kProgram = QStringLiteral(VELMORAN_PROGRAM);
const QString kScript = QStringLiteral(VELMORAN_TEST_DATA "/network/make_area_networks.py");

void WriteInts(const std::filesystem::path& path, const std::vector<int32_t>& values) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
}

// A Q x Q matrix whose pairs r < c take `values` in row order (mirrored), the rest 0.
std::vector<float> UpperInRowOrder(int q, const std::vector<float>& values) {
    std::vector<float> m(static_cast<size_t>(q) * q, 0.0f);
    size_t k = 0;
    for (int r = 0; r < q; ++r)
        for (int c = r + 1; c < q && k < values.size(); ++c, ++k) m[static_cast<size_t>(r) * q + c] = m[static_cast<size_t>(c) * q + r] = values[k];
    return m;
}

float At(const std::vector<float>& m, int q, int r, int c) { return m[static_cast<size_t>(r) * q + c]; }

// ---- the rules, worked by hand -------------------------------------------------------------------

TEST(LocalPairSums, RecordsOfDifferentSizesMeetAtTheSameVoxelPair) {
    PairSums sums(3);
    // Record 1, 3 voxels: (0,1) 2, (1,2) 10000 (no edge), (2,0) 4, (0,2) -1 (not added).
    const std::vector<float> first = {0, 2, -1, 2, 0, 10000, 4, 10000, 0};
    // Record 2, 2 voxels: (0,1) 4. With a flat r x m + c it would land on (0,2) of the 3-voxel grid.
    const std::vector<float> second = {0, 4, 4, 0};
    sums.AddEdges(first.data(), 3);
    sums.AddEdges(second.data(), 2);
    const std::vector<float> averages = sums.Averages();
    ASSERT_EQ(9u, averages.size());
    EXPECT_FLOAT_EQ(3.0f, At(averages, 3, 0, 1));  // (2 + 4) / 2
    EXPECT_FLOAT_EQ(3.0f, At(averages, 3, 1, 0));
    EXPECT_FLOAT_EQ(0.0f, At(averages, 3, 0, 2));
    EXPECT_FLOAT_EQ(0.0f, At(averages, 3, 1, 2));
    EXPECT_FLOAT_EQ(4.0f, At(averages, 3, 2, 0));  // one record reached it
    EXPECT_FLOAT_EQ(0.0f, At(averages, 3, 2, 2));
}

TEST(LocalNetworkSelection, APairAtTheCutIsDrawnByTheStructuralAndNotByTheFunctionalNetwork) {
    // Q = 15: 105 pairs, K = (int)(0.02 x 105) = 2. Pairs in row order hold 1 .. 105: the cut is the
    // candidate at 105 - 2 = 103 of the ascending list, 104.
    const int q = 15;
    std::vector<float> values;
    for (int v = 1; v <= 105; ++v) values.push_back(static_cast<float>(v));
    const std::vector<float> averages = UpperInRowOrder(q, values);
    const LocalCut cut = LocalSparsityCut(averages, q);
    EXPECT_EQ(2, cut.budget);
    EXPECT_FLOAT_EQ(104.0f, cut.cut);
    // In row order the last two pairs are (12, 14) = 104 and (13, 14) = 105, the two at or above the
    // cut. Seed 1 draws 41 for the first (u = 0.00125, kept), then 18467 (u = 0.564, not kept).
    WindowsRandom random(1);
    const std::vector<float> structural = ThinnedStructuralNetwork(averages, q, random);
    EXPECT_FLOAT_EQ(104.0f, At(structural, q, 12, 14));
    EXPECT_FLOAT_EQ(104.0f, At(structural, q, 14, 12));
    EXPECT_FLOAT_EQ(0.0f, At(structural, q, 13, 14));
    int drawn = 0;
    for (float v : structural) drawn += v != 0.0f;
    EXPECT_EQ(2, drawn);
    EXPECT_EQ(6334, random.Next());  // two draws were made, no more
    // The functional network keeps only what lies strictly above the cut: 105, as 0.001 / 105.
    const std::vector<float> functional = ThresholdedFunctionalNetwork(averages, q);
    EXPECT_FLOAT_EQ(static_cast<float>(0.001 / 105.0), At(functional, q, 13, 14));
    EXPECT_FLOAT_EQ(static_cast<float>(0.001 / 105.0), At(functional, q, 14, 13));
    EXPECT_FLOAT_EQ(0.0f, At(functional, q, 12, 14));
    drawn = 0;
    for (float v : functional) drawn += v != 0.0f;
    EXPECT_EQ(2, drawn);
}

TEST(LocalNetworkSelection, WithTheCutAtZeroZeroPairsAreDrawnAndCountTowardK) {
    // Q = 15 (K = 2) with one positive average, at pair 12 in row order (0, 13): c = 1 <= K, so the
    // cut is 0 and every pair enters the thinning. The draws of seed 1 are 41 (kept), 18467, 6334,
    // 26500, 19169, 15724, 11478, 29358, 26962, 24464 (not kept), 5705 (u = 0.1741, kept): pairs 0
    // and 10, both 0, reach K before pair 12 is reached, and nothing is drawn.
    const int q = 15;
    std::vector<float> values(13, 0.0f);
    values[12] = 0.25f;
    const std::vector<float> averages = UpperInRowOrder(q, values);
    const LocalCut cut = LocalSparsityCut(averages, q);
    EXPECT_EQ(2, cut.budget);
    EXPECT_EQ(0.0f, cut.cut);
    WindowsRandom random(1);
    const std::vector<float> structural = ThinnedStructuralNetwork(averages, q, random);
    for (float v : structural) EXPECT_EQ(0.0f, v);
    EXPECT_EQ(28145, random.Next());  // the twelfth value: eleven draws were made
    // The functional network draws every positive pair above the cut of 0.
    const std::vector<float> functional = ThresholdedFunctionalNetwork(averages, q);
    EXPECT_FLOAT_EQ(0.004f, At(functional, q, 0, 13));
    EXPECT_FLOAT_EQ(0.004f, At(functional, q, 13, 0));
    // Q of 10 or less: K = 0, nothing is drawn whatever the averages.
    const std::vector<float> small = UpperInRowOrder(10, std::vector<float>(45, 1.0f));
    WindowsRandom again(1);
    for (float v : ThinnedStructuralNetwork(small, 10, again)) EXPECT_EQ(0.0f, v);
    EXPECT_EQ(41, again.Next());
}

TEST(LocalPairClasses, ClassOneInAnyRecordWinsAndEachClassIsMirrored) {
    PairClassSums classes(3);
    // Record 1 (3 voxels): (0,1) class 1, (0,2) class 2, (1,2) none; below the diagonal ignored.
    const std::vector<float> first = {0, 1, 2, 2, 0, 0, 1, 1, 0};
    // Record 2 (2 voxels): (0,1) class 2.
    const std::vector<float> second = {0, 2, 1, 0};
    classes.Add(first.data(), 3);
    classes.Add(second.data(), 2);
    const std::vector<float> merged = classes.Merged();
    EXPECT_EQ((std::vector<float>{0, 1, 2, 1, 0, 0, 2, 0, 0}), merged);
}

// ---- the commands on fixture files -------------------------------------------------------------

struct Drawn {
    std::vector<float> matrix;
    int nodes = -1;
    int type = -1;
};

class LocalNetworkCommandsTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new QTemporaryDir;
        const QString root = s_dir->filePath(QStringLiteral("root"));
        const HeadlessRun prepared = RunProgram(QStringLiteral(PREPARE_DATA_ROOT_TOOL), {}, s_dir->path(), root);
        ASSERT_EQ(0, prepared.exitCode) << Describe(prepared);
        // Areas 1 and 2 of the 3 mm atlas, at most 40 voxels, 4 records of different sizes.
        const HeadlessRun made = Script({QStringLiteral("make"), root + QStringLiteral("/ZQV/NormTemplate/WBA.nii"),
                                         s_dir->filePath(QStringLiteral("areas")), QStringLiteral("--areas"),
                                         QStringLiteral("1,2"), QStringLiteral("--max-voxels"), QStringLiteral("40"),
                                         QStringLiteral("--records"), QStringLiteral("4")});
        ASSERT_EQ(0, made.exitCode) << Describe(made);
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    static HeadlessRun Script(QStringList arguments) {
        arguments.prepend(kScript);
        return RunProgram(QStringLiteral(VELMORAN_PYTHON), arguments, s_dir->path(), s_dir->filePath(QStringLiteral("root")));
    }
    static std::filesystem::path Areas() { return s_dir->filePath(QStringLiteral("areas")).toStdString(); }

    // The reference matrix of the script: Q, then Q x Q float32.
    static Drawn Reference(const char* kind, int seed) {
        const QString out = s_dir->filePath(QStringLiteral("reference-%1-%2.f32").arg(QString::fromUtf8(kind)).arg(seed));
        const HeadlessRun run = Script({QStringLiteral("local-network"), QString::fromStdString(Areas().string()),
                                        QString::fromUtf8(kind), out, QStringLiteral("--seed"), QString::number(seed)});
        EXPECT_EQ(0, run.exitCode) << Describe(run);
        Drawn reference;
        std::ifstream file(out.toStdString(), std::ios::binary);
        int32_t q = 0;
        file.read(reinterpret_cast<char*>(&q), 4);
        reference.nodes = q;
        reference.matrix.resize(static_cast<size_t>(q) * q);
        file.read(reinterpret_cast<char*>(reference.matrix.data()), static_cast<std::streamsize>(reference.matrix.size() * 4));
        return reference;
    }

    // Runs a command on `folder` (empty: Cancel) and waits until its job's end has been handled.
    std::vector<Drawn> RunCommand(int id, const std::filesystem::path& folder) {
        m_prompts.folders.push_back(QString::fromStdString(folder.string()));
        if (folder.empty()) m_prompts.folders.back() = QString();
        m_table.Dispatch(id);
        m_commands.Wait();
        ProcessEventsUntil([this] { return !m_commands.Running(); });
        return m_drawn;
    }

    QtTestEnvironment m_environment;
    CVelmoranApp m_app;
    ScriptedPrompts m_prompts;
    CVelmoranDoc m_doc{m_app, m_prompts};
    std::vector<Drawn> m_drawn;
    bool m_presenterDraws = true;  // false: the rendering library refuses the picture
    LocalNetworkCommands m_commands{m_doc,
                                    [this](std::span<const float> matrix, int nodes, int type) {
                                        m_drawn.push_back({std::vector<float>(matrix.begin(), matrix.end()), nodes, type});
                                        return m_presenterDraws;
                                    },
                                    nullptr};
    CommandTable m_table{m_doc.Jobs(), m_prompts};
    static QTemporaryDir* s_dir;

    void SetUp() override {
        m_commands.AddCommands(m_table);
        m_commands.SetSeedSource([] { return 1u; });
    }
};

QTemporaryDir* LocalNetworkCommandsTest::s_dir = nullptr;

// Positions where two matrices differ by more than a float's rounding.
int Mismatches(const std::vector<float>& actual, const std::vector<float>& expected) {
    if (actual.size() != expected.size()) return -1;
    int differ = 0;
    for (size_t i = 0; i < actual.size(); ++i)
        if (std::fabs(actual[i] - expected[i]) > 1e-6f * std::fabs(expected[i])) ++differ;
    return differ;
}

void ExpectSymmetricWithZeroDiagonal(const Drawn& drawn) {
    const int q = drawn.nodes;
    for (int r = 0; r < q; ++r) {
        EXPECT_EQ(0.0f, At(drawn.matrix, q, r, r));
        for (int c = r + 1; c < q; ++c) EXPECT_EQ(At(drawn.matrix, q, r, c), At(drawn.matrix, q, c, r));
    }
}

TEST_F(LocalNetworkCommandsTest, EachCommandHandsTheViewNumpysMatrix) {
    struct Case {
        int id;
        const char* kind;
        int type;
    };
    const Case cases[] = {{ID_SHOW_LOCAL_SC_NETWORK, "structural", 1},
                          {ID_SHOW_LOCAL_FC_NETWORK, "functional", 1},
                          {ID_SHOW_FC_SC_PAIR_NETWORK, "pairs", 7}};
    for (const Case& c : cases) {
        m_drawn.clear();
        RunCommand(c.id, Areas());
        EXPECT_TRUE(m_prompts.messages.isEmpty()) << c.kind << ": " << m_prompts.messages.join(" | ").toStdString();
        ASSERT_EQ(1u, m_drawn.size()) << c.kind;
        const Drawn& drawn = m_drawn[0];
        const Drawn reference = Reference(c.kind, 1);
        EXPECT_EQ(40, reference.nodes);
        EXPECT_EQ(reference.nodes, drawn.nodes) << c.kind;
        EXPECT_EQ(c.type, drawn.type) << c.kind;
        EXPECT_EQ(0, Mismatches(drawn.matrix, reference.matrix)) << c.kind;
        ExpectSymmetricWithZeroDiagonal(drawn);
        int nonZero = 0, ones = 0, twos = 0;
        for (float v : drawn.matrix) {
            nonZero += v != 0.0f;
            ones += v == 1.0f;
            twos += v == 2.0f;
        }
        EXPECT_GT(nonZero, 0) << c.kind;
        if (c.type == 7) {
            EXPECT_GT(ones, 0);
            EXPECT_GT(twos, 0);
            EXPECT_EQ(nonZero, ones + twos);
        }
        // The document keeps what was drawn until the next command replaces it.
        EXPECT_EQ(drawn.matrix, m_doc.m_localNetworkMatrix) << c.kind;
    }
    // Another seed thins another subset, still numpy's of that seed.
    m_commands.SetSeedSource([] { return 7u; });
    m_drawn.clear();
    RunCommand(ID_SHOW_LOCAL_SC_NETWORK, Areas());
    ASSERT_EQ(1u, m_drawn.size());
    EXPECT_EQ(0, Mismatches(m_drawn[0].matrix, Reference("structural", 7).matrix));
}

// The progress window as a headless run prints it: the running line once, the bar to the top, then
// the 3D views' closing line once the picture is drawn; a picture the library refused has none.
TEST_F(LocalNetworkCommandsTest, EachViewEndsWithTheCompletedLineOnceItIsDrawn) {
    QStringList lines;
    auto* console = new ConsoleProgress(*m_doc.m_pProgressWin, [&lines](const QString& line) { lines.append(line); });
    console->FlushWhenIdle(m_doc.Jobs());
    // Four records: a quarter of the bar each.
    const QStringList drawn{"progress: 0 %", "step: Procedure is running, please waiting ....", "progress: 25 %",
                            "progress: 50 %", "progress: 75 %", "progress: 100 %",
                            "step: 3D visualization has been completed"};
    for (const int id : {ID_SHOW_FC_SC_PAIR_NETWORK, ID_SHOW_LOCAL_SC_NETWORK, ID_SHOW_LOCAL_FC_NETWORK}) {
        lines.clear();
        ASSERT_EQ(1u, RunCommand(id, Areas()).size()) << id;
        m_drawn.clear();
        EXPECT_EQ(drawn.join(u'\n').toStdString(), lines.join(u'\n').toStdString()) << id;
        EXPECT_EQ(QStringLiteral("3D visualization has been completed"), m_doc.m_pProgressWin->StepText()) << id;
        EXPECT_EQ(m_doc.m_pProgressWin->Bar()->maximum(), m_doc.m_pProgressWin->Bar()->value()) << id;
        EXPECT_TRUE(m_prompts.messages.isEmpty()) << id;
    }
    m_presenterDraws = false;
    lines.clear();
    ASSERT_EQ(1u, RunCommand(ID_SHOW_FC_SC_PAIR_NETWORK, Areas()).size());
    EXPECT_FALSE(lines.contains(QStringLiteral("step: 3D visualization has been completed")))
        << lines.join(u'\n').toStdString();
    EXPECT_EQ(QStringLiteral("Procedure is running, please waiting ...."), m_doc.m_pProgressWin->StepText());
    EXPECT_FALSE(m_doc.m_pProgressWin->isVisible());
}

TEST_F(LocalNetworkCommandsTest, BadFilesGiveTheirMessageAndDrawNothingCancelDoesNothing) {
    QTemporaryDir dir;
    const std::filesystem::path f = dir.path().toStdString();
    for (const char* name : {"BA2Pixels.dat", "BA2Conn.dat", "BA2PandNZVale.dat", "BA1Pixels.dat", "BA1Conn.dat",
                             "BA1PandNZVale.dat", "BA1EulerDist.dat"})
        std::filesystem::copy_file(Areas() / name, f / name);
    const std::string path = f.string();

    // Cancel: nothing asked further, nothing said, nothing drawn.
    EXPECT_TRUE(RunCommand(ID_SHOW_LOCAL_FC_NETWORK, {}).empty());
    EXPECT_TRUE(m_prompts.messages.isEmpty());

    // A first drawing, kept by the document through the failures that follow.
    ASSERT_EQ(1u, RunCommand(ID_SHOW_LOCAL_FC_NETWORK, f).size());
    const std::vector<float> kept = m_doc.m_localNetworkMatrix;
    m_drawn.clear();

    struct Case {
        int id;
        std::function<void()> damage;
        std::string message;
    };
    const auto conn2 = f / "BA2Conn.dat";
    const auto connBytes = std::filesystem::file_size(conn2);
    const Case cases[] = {
        // 32848 opens the correlation file first, though it never reads it.
        {ID_SHOW_LOCAL_SC_NETWORK, [&] { std::filesystem::rename(f / "BA2PandNZVale.dat", f / "moved"); },
         "Opening fMRI file failed " + path + "/BA2PandNZVale.dat (it cannot be read)"},
        {ID_SHOW_LOCAL_FC_NETWORK, [] {}, "Opening fMRI file failed " + path + "/BA2PandNZVale.dat (it cannot be read)"},
        // A short fibre file: 32848 reads it and stops before the first record ...
        {ID_SHOW_LOCAL_SC_NETWORK,
         [&] {
             std::filesystem::rename(f / "moved", f / "BA2PandNZVale.dat");
             std::filesystem::resize_file(conn2, connBytes - 4);
         },
         "Opening DTI file failed " + path + "/BA2Conn.dat (it holds " + std::to_string(connBytes - 4) +
             " bytes; its 4 records need " + std::to_string(connBytes) + ")"},
        // ... a missing one stops 32849 too, which opens it without reading it.
        {ID_SHOW_LOCAL_FC_NETWORK, [&] { std::filesystem::remove(conn2); },
         "Opening DTI file failed " + path + "/BA2Conn.dat (it cannot be read)"},
        {ID_SHOW_LOCAL_FC_NETWORK, [&] { WriteInts(f / "BA2Pixels.dat", {2, 5, -3}); WriteInts(conn2, {}); },
         "Opening Pixels file failed " + path + "/BA2Pixels.dat (the voxel count -3 of record 2 is negative)"},
        // The area-1 distance file comes from outside the system.
        {ID_SHOW_FC_SC_PAIR_NETWORK, [&] { std::filesystem::remove(f / "BA1EulerDist.dat"); },
         "Opening Eurla file failed " + path + "/BA1EulerDist.dat (it cannot be read)"},
    };
    for (const Case& c : cases) {
        c.damage();
        m_prompts.messages.clear();
        EXPECT_TRUE(RunCommand(c.id, f).empty()) << c.message;
        ASSERT_EQ(1, m_prompts.messages.size()) << c.message;
        EXPECT_EQ(c.message, m_prompts.messages[0].toStdString());
        EXPECT_EQ(kept, m_doc.m_localNetworkMatrix);
    }

    // No record at all: an empty picture (a 0 x 0 matrix), no failure.
    m_prompts.messages.clear();
    WriteInts(f / "BA2Pixels.dat", {0});
    const std::vector<Drawn> drawn = RunCommand(ID_SHOW_LOCAL_FC_NETWORK, f);
    ASSERT_EQ(1u, drawn.size());
    EXPECT_EQ(0, drawn[0].nodes);
    EXPECT_TRUE(drawn[0].matrix.empty());
    EXPECT_TRUE(m_prompts.messages.isEmpty());
}

TEST_F(LocalNetworkCommandsTest, ACommandWhileTheJobRunsIsRefusedWithTheTrackersMessage) {
    m_prompts.folders.push_back(QString::fromStdString(Areas().string()));
    m_table.Dispatch(ID_SHOW_FC_SC_PAIR_NETWORK);
    // The job is counted until its end has been handled on this thread.
    EXPECT_EQ(DispatchResult::Refused, m_table.Dispatch(ID_SHOW_LOCAL_SC_NETWORK));
    ASSERT_EQ(1, m_prompts.messages.size());
    EXPECT_EQ(kAnotherJobIsRunning, m_prompts.messages[0]);
    m_commands.Wait();
    ProcessEventsUntil([this] { return !m_commands.Running(); });
    ASSERT_EQ(1u, m_drawn.size());
    EXPECT_EQ(7, m_drawn[0].type);
}

// ---- through the program ------------------------------------------------------------------------

TEST_F(LocalNetworkCommandsTest, TheProgramStopsOnAMissingFileWithItsMessage) {
    QTemporaryDir dir;
    const std::filesystem::path f = dir.path().toStdString();
    for (const char* name : {"BA2Pixels.dat", "BA2Conn.dat"}) std::filesystem::copy_file(Areas() / name, f / name);
    const HeadlessRun run = RunProgram(kProgram,
                                       {QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32848"),
                                        QStringLiteral("--choose"), QString::fromStdString(f.string())},
                                       s_dir->path(), s_dir->filePath(QStringLiteral("root")));
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringLiteral("message: Opening fMRI file failed %1/BA2PandNZVale.dat (it cannot be read)")
                  .arg(QString::fromStdString(f.string())),
              MessageOf(run))
        << Describe(run);
}

// Each command through the command runner on a main window of this process, as `velmoran --command
// ID --choose FOLDER` runs it; the view's picture is grabbed (PNGs in the build folder's test
// pictures, to be looked at). The pictures need OpenGL: an X display (xvfb-run) only.
TEST_F(LocalNetworkCommandsTest, EachCommandDrawsItsNetworkInTheView) {
    if (!kUseDisplay) SKIP_FOR_MISSING_SETUP("no X display (run under xvfb-run)");
    const QString grabs = TestPicturesFolder(QStringLiteral("local_networks"));
    struct Case {
        const char* command;
        bool twoKinds;  // type 7: red edges of class 1 and blue ones of class 2
    };
    for (const Case& c : {Case{"32848", false}, Case{"32849", false}, Case{"32855", true}}) {
        const auto parsed = ParseCommandLine({QStringLiteral("--command"), QString::fromUtf8(c.command),
                                              QStringLiteral("--choose"), QString::fromStdString(Areas().string())});
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed));
        const CommandLine line = std::get<CommandLine>(parsed);
        QStringList printed;
        const auto print = [&printed](const QString& text) { printed.append(text); };
        ConsolePrompts prompts(line.answers, nullptr, print);
        const QtWarnings warnings;
        CVelmoranApp app;
        CVelmoranDoc doc(app, prompts);
        CMainFrame frame(app, doc);
        auto* console = new ConsoleProgress(*doc.m_pProgressWin, print);  // as a run with commands prints it
        console->FlushWhenIdle(doc.Jobs());
        prompts.SetBeforeMessage([console] { console->Flush(); });
        frame.resize(1200, 800);
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        CommandRunner runner(line, frame, doc, print, print);
        runner.Start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return runner.IsFinished(); }, 60000));
        EXPECT_EQ(0, runner.ExitStatus()) << printed.join(u'\n').toStdString();
        QApplication::processEvents();
        EXPECT_FALSE(printed.join(u'\n').contains(QStringLiteral("message:"))) << printed.join(u'\n').toStdString();
        // The running line once, and the run ends with the completed line after the full bar.
        EXPECT_EQ(1, printed.count(QStringLiteral("step: Procedure is running, please waiting ....")))
            << printed.join(u'\n').toStdString();
        ASSERT_GE(printed.size(), 2) << c.command;
        EXPECT_EQ("progress: 100 %", printed[printed.size() - 2].toStdString()) << printed.join(u'\n').toStdString();
        EXPECT_EQ("step: 3D visualization has been completed", printed.back().toStdString())
            << printed.join(u'\n').toStdString();
        GLPresentationSurface* surface = frame.View()->GLSurface();
        ASSERT_NE(nullptr, surface) << c.command;
        const QImage picture = surface->grab().toImage().convertToFormat(QImage::Format_RGB32);
        picture.save(grabs + QStringLiteral("/local_network_%1.png").arg(QString::fromUtf8(c.command)));
        // The window stays whole on the display around the picture: read back from the X server,
        // its menu bar is the menu bar as it paints itself and its view is the picture, also where
        // the finished job's progress window covered it until closed here.
        doc.m_pProgressWin->hide();
        QMenuBar* menus = frame.menuBar();
        const QImage menuBar = menus->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect menuBarAt(menus->mapTo(&frame, QPoint(0, 0)), menus->size());
        const QRect viewAt(surface->mapTo(&frame, QPoint(0, 0)), surface->size());
        QImage screen;
        // The display shows the window once its repaints have reached the X server; the expectations
        // below say what was still wrong when the wait ran out.
        (void)QTest::qWaitFor(
            [&] {
                screen = frame.screen()->grabWindow(frame.winId()).toImage().convertToFormat(QImage::Format_RGB32);
                return screen.copy(menuBarAt) == menuBar && screen.copy(viewAt) == picture;
            },
            5000);
        screen.save(grabs + QStringLiteral("/main_window_%1.png").arg(QString::fromUtf8(c.command)));
        EXPECT_TRUE(screen.copy(menuBarAt) == menuBar) << c.command << ": the menu bar on the display is not the menu bar";
        EXPECT_TRUE(screen.copy(viewAt) == picture) << c.command << ": the view on the display is not the picture";
        EXPECT_EQ("", warnings.Texts()) << c.command;
        // Edges are thin lines of pure red (and blue for the second kind); the nodes are dark red discs.
        int red = 0, blue = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb p = picture.pixel(x, y);
                red += qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80;
                blue += qBlue(p) > 200 && qRed(p) < 80 && qGreen(p) < 80;
            }
        // The thinning is seeded with the time, and draws only among the K pairs at or above the cut:
        // now and then it keeps none, and then the picture holds no edge.
        bool anyEdge = false;
        for (float v : doc.m_localNetworkMatrix) anyEdge = anyEdge || v != 0.0f;
        if (anyEdge) {
            EXPECT_GT(red, 10) << c.command;
        } else {
            EXPECT_EQ(0, red) << c.command;
        }
        EXPECT_TRUE(anyEdge || std::string(c.command) == "32848") << c.command;
        if (c.twoKinds) { EXPECT_GT(blue, 10) << c.command; }
    }
}

}  // namespace
