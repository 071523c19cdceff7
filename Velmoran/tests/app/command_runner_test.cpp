// The command runner as a script uses it: the program started as a process with --command,
// --choose, --set and --press, its printed lines and its exit status. The program itself opens and
// saves the template; a probe build of it adds a few test commands (see runner_probe.cpp).

#include "app/CommandLine.h"
#include "core/fixedfolders/FixedFolderHold.h"
#include "headless_run.h"
#include "int16_volumes.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>

namespace {

const QString kRunnerTemplate = QStringLiteral("/usr/share/mricron/templates/ch2bet.nii.gz");
const QString kProgram = QStringLiteral(VELMORAN_PROGRAM);
const QString kProbe = QStringLiteral(VELMORAN_RUNNER_PROBE);
const QString kModeLabel = QStringLiteral("DTI mode choice: 0=BAMask, 1=AALMask,2=LocalBA;3=EurlaDist");

class CommandRunnerTest : public ::testing::Test {
protected:
    // Runs the program headless in a folder of its own, with its own (empty) data root and
    // settings, so it reads nothing of the person's and writes only there.
    HeadlessRun RunProgram(const QString& program, QStringList arguments) {
        arguments.prepend(QStringLiteral("--headless"));
        return ::RunProgram(program, arguments, m_work.path(), m_dataRoot.path());
    }

    // The lines without the remaining-time ones, whose number depends on how long a run takes.
    static QStringList WithoutRemainingTime(const QStringList& lines) {
        QStringList kept;
        for (const QString& line : lines)
            if (!line.startsWith(QStringLiteral("remaining: "))) kept.append(line);
        return kept;
    }

    QString WorkFile(const QString& name) const { return m_work.filePath(name); }
    QStringList WorkFiles() const { return QDir(m_work.path()).entryList(QDir::Files); }

    QTemporaryDir m_dataRoot;  // there and empty
    QTemporaryDir m_work;
};

}  // namespace

TEST_F(CommandRunnerTest, OpenThenSaveWritesAPairThatReadsBackEqualToTheInput) {
    const HeadlessRun run = RunProgram(kProgram, {"--command", "57601", "--choose", kRunnerTemplate, "--command", "57603",
                                          "--choose", WorkFile("out.hdr")});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.out, QStringList{"message: Saving nifti image is completed"}) << Describe(run);
    EXPECT_EQ(WorkFiles(), (QStringList{"out.hdr", "out.img"}));
    // nibabel reads both and compares voxels, type and the voxel-to-world matrix.
    const std::string script =
        "import nibabel as nib, numpy as np\n"
        "a = nib.load(\"" + kRunnerTemplate.toStdString() + "\")\n"
        "b = nib.load(\"" + WorkFile("out.hdr").toStdString() + "\")\n"
        "print(type(b).__name__, b.shape == a.shape, b.get_data_dtype() == a.get_data_dtype(),\n"
        "      np.array_equal(np.asanyarray(a.dataobj), np.asanyarray(b.dataobj)), np.allclose(a.affine, b.affine))\n";
    EXPECT_EQ(RunPython(script), "Nifti1Pair True True True True\n");
}

TEST_F(CommandRunnerTest, AnImageNamedOnTheLineIsOpenedBeforeTheCommands) {
    const HeadlessRun run = RunProgram(kProgram, {kRunnerTemplate, "--command", "57603", "--choose", WorkFile("copy.nii")});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.out, QStringList{"message: Saving nifti image is completed"});
    EXPECT_EQ(WorkFiles(), QStringList{"copy.nii"});
}

TEST_F(CommandRunnerTest, AnEmptyAnswerCancelsTheSaveAndWritesNothing) {
    const HeadlessRun run = RunProgram(kProgram, {"--command", "57601", "--choose", kRunnerTemplate, "--command", "57603",
                                          "--choose", ""});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(run.out.isEmpty()) << Describe(run);
    EXPECT_TRUE(WorkFiles().isEmpty());
}

TEST_F(CommandRunnerTest, AChooserWithNoAnswerLeftIsCancelledAndNamed) {
    const HeadlessRun run = RunProgram(kProgram, {"--command", "57601", "--choose", kRunnerTemplate, "--command", "57603"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.out, QStringList{"no answer left for the save chooser: cancelled"});
    EXPECT_TRUE(WorkFiles().isEmpty());
}

TEST_F(CommandRunnerTest, ARunThatShowedAFailureMessageExits3) {
    struct Case {
        const char* what;
        QStringList arguments;
        QStringList messagesStartWith;
    };
    const Case cases[] = {
        {"a missing file opened, then saved",
         {"--command", "57601", "--choose", WorkFile("missing.nii"), "--command", "57603", "--choose", WorkFile("out.nii")},
         {"message: " + WorkFile("missing.nii") + " could not be read", "message: There is no image to save"}},
        // The band-pass batch over a folder that is not there says so, not its finish text.
        {"a batch over a missing folder",
         {"--command", "32870", "--press", "Starting filter", "--choose", WorkFile("missing")},
         {"message: The folder " + WorkFile("missing") + " does not exist."}},
    };
    for (const Case& c : cases) {
        const HeadlessRun run = RunProgram(kProgram, c.arguments);
        EXPECT_EQ(run.exitCode, 3) << c.what << "\n" << Describe(run);
        QStringList messages;
        for (const QString& line : run.out)
            if (line.startsWith(QStringLiteral("message: "))) messages << line;
        ASSERT_EQ(messages.size(), c.messagesStartWith.size()) << c.what << "\n" << Describe(run);
        for (qsizetype i = 0; i < messages.size(); ++i)
            EXPECT_TRUE(messages[i].startsWith(c.messagesStartWith[i])) << c.what << "\n" << Describe(run);
        EXPECT_FALSE(PrintedText(run).contains(QStringLiteral("is over"))) << Describe(run);
        // Nothing the offscreen platform says about window hints reaches the error output.
        EXPECT_FALSE(run.error.contains(QStringLiteral("This plugin does not support"))) << Describe(run);
        EXPECT_TRUE(WorkFiles().isEmpty()) << c.what;
    }
}

// A header that lies about where the voxels start or how large they are: a .nii whose vox_offset
// lies inside its first 352 bytes (read from byte 348 it gave voxels shifted by two), and a voxel
// size that is no size (NaN became 1 mm). Open refuses it naming the field, so Save has no image to
// write, and Detrend skips the subject naming the volume and the field; both runs exit 3.
struct LyingHeader {
    const char* what;
    int at;  // the byte of the 4-byte float changed
    float value;
    const char* reason;
};

const LyingHeader kLyingHeaders[] = {
    {"vox_offset 100", 108, 100.0f,
     "the header is invalid: vox_offset is 100 (a .nii file keeps its voxels at byte 352 or later)"},
    {"a NaN voxel size", 76 + 2 * 4, std::numeric_limits<float>::quiet_NaN(),
     "the header is invalid: pixdim[2] is NaN (the voxel size along dim[2] must be a finite number other than 0)"},
};

// An int16 volume of WriteInt16Volume's with one float of its header changed.
void WriteLyingVolume(const std::filesystem::path& path, const LyingHeader& lie) {
    WriteInt16Volume(path, 2, 100);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    char bytes[4];
    std::memcpy(bytes, &lie.value, 4);
    file.seekp(lie.at);
    file.write(bytes, 4);
}

TEST_F(CommandRunnerTest, OpenRefusesAHeaderThatLiesNamingItsFieldAndSaveWritesNothing) {
    for (const LyingHeader& lie : kLyingHeaders) {
        const QString lying = WorkFile(QStringLiteral("lying.nii"));
        WriteLyingVolume(lying.toStdString(), lie);
        const HeadlessRun run = RunProgram(kProgram, {"--command", "57601", "--choose", lying, "--command", "57603",
                                              "--choose", WorkFile("out.nii")});
        EXPECT_EQ(run.exitCode, 3) << lie.what << "\n" << Describe(run);
        EXPECT_EQ(run.out, (QStringList{"message: " + lying + " could not be read: " + QString::fromUtf8(lie.reason),
                                        "message: There is no image to save"}))
            << lie.what << "\n" << Describe(run);
        EXPECT_EQ(WorkFiles(), QStringList{"lying.nii"}) << lie.what;
        std::filesystem::remove(lying.toStdString());
    }
}

TEST_F(CommandRunnerTest, DetrendSkipsASubjectWithAHeaderThatLiesNamingTheVolumeAndItsField) {
    for (const LyingHeader& lie : kLyingHeaders) {
        QTemporaryDir study;
        const std::filesystem::path subject = std::filesystem::path(study.path().toStdString()) / "Sub01";
        std::filesystem::create_directories(subject);
        for (int t = 1; t <= 6; ++t)
            WriteInt16Volume(subject / ("vol_00" + std::to_string(t) + ".nii"), 2, static_cast<int16_t>(100 + t * t));
        WriteLyingVolume(subject / "vol_004.nii", lie);
        const HeadlessRun run = RunProgram(kProgram, {"--command", "32859", "--choose", study.path()});
        EXPECT_EQ(run.exitCode, 3) << lie.what << "\n" << Describe(run);
        EXPECT_TRUE(PrintedText(run).contains(QStringLiteral("vol_004.nii could not be read: ") + QString::fromUtf8(lie.reason)))
            << lie.what << "\n" << Describe(run);
        for (const auto& entry : std::filesystem::directory_iterator(subject))
            EXPECT_NE('D', entry.path().filename().string()[0]) << lie.what << ": " << entry.path();
    }
}

TEST_F(CommandRunnerTest, CommandsWithoutAHandlerExitWithStatus2AndStopTheRun) {
    // An id nothing knows, the View menu's tool bar item (there is no tool bar), and an Edit item.
    for (const QString id : {"99999", "59392", "57643"}) {
        const HeadlessRun run = RunProgram(kProgram, {"--command", id, "--command", "57601", "--choose", kRunnerTemplate,
                                              "--command", "57603", "--choose", WorkFile("out.nii")});
        EXPECT_EQ(run.exitCode, 2) << Describe(run);
        EXPECT_TRUE(run.error.contains(QStringLiteral("Command %1 is not available").arg(id))) << Describe(run);
        EXPECT_TRUE(WorkFiles().isEmpty()) << "the commands after it did not run";
    }
}

TEST_F(CommandRunnerTest, WrongArgumentsPrintTheUsageAndExit1) {
    const QStringList cases[] = {
        {"--command"},
        {"--command", "abc"},
        {"--command", "-5"},
        {"--set", "Low=1", "--command", "57601"},  // nothing to fill yet
        {"--command", "57601", "--set", "no equals sign"},
        {"--command", "57601", "--press"},
        {"--choose"},
        {"--frobnicate"},
        {"a.nii", "b.nii"},
        // Headless with nothing to run.
        {},
        {"--choose", "x"},
    };
    for (const QStringList& arguments : cases) {
        const HeadlessRun run = RunProgram(kProgram, arguments);
        EXPECT_EQ(run.exitCode, 1) << arguments.join(u' ').toStdString() << "\n" << Describe(run);
        EXPECT_TRUE(run.error.contains(QStringLiteral("usage: velmoran"))) << Describe(run);
    }
}

// On a machine without a display (and no platform named) the usage and the version are printed all
// the same, to the standard output, and the program exits 0.
TEST_F(CommandRunnerTest, HelpAndVersionPrintWithoutADisplay) {
    const QStringList usage = CommandLineUsage().trimmed().split(u'\n');
    const struct {
        QStringList arguments;
        QStringList printed;
    } cases[] = {
        {{"--help"}, usage},
        {{"-h"}, usage},
        {{"--command", "57601", "--help"}, usage},
        {{"--version"}, {"Velmoran, Version 1.0"}},
    };
    for (const auto& c : cases) {
        const HeadlessRun run = RunProgramWithoutDisplay(kProgram, c.arguments, m_work.path(), m_dataRoot.path());
        EXPECT_EQ(run.exitCode, 0) << Describe(run);
        EXPECT_EQ(run.out, c.printed) << Describe(run);
        EXPECT_EQ(run.error, QString()) << Describe(run);
    }
}

TEST_F(CommandRunnerTest, TheViewsHandlerRunsBeforeTheDocumentsOfTheSameId) {
    const HeadlessRun run = RunProgram(kProbe, {"--command", "32911"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.out, QStringList{"message: view handler 32911"});
}

TEST_F(CommandRunnerTest, AJobPrintsItsProgressInOrderAndTheNextCommandWaitsForItsEnd) {
    const HeadlessRun run = RunProgram(kProbe, {"--command", "39001", "--command", "32911"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    const QStringList expected = {
        "progress: 0 %",        "step: Subject 1", "progress: 25 %", "step: Subject 2",
        "progress: 50 %",       "step: Subject 3", "progress: 75 %", "step: Subject 4",
        "progress: 100 %",      "message: Probe job is completed",   "message: view handler 32911",
    };
    EXPECT_EQ(WithoutRemainingTime(run.out), expected) << Describe(run);
    // The first remaining-time line is printed; later ones at most every 10 seconds.
    ASSERT_GE(run.out.size(), 2);
    EXPECT_EQ(run.out[1], QStringLiteral("remaining: Remaining time: 0:0:8"));
}

TEST_F(CommandRunnerTest, TheRunEndsOnlyAfterTheLastLineOfItsJob) {
    const HeadlessRun run = RunProgram(kProbe, {"--command", "39001"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    ASSERT_GE(run.out.size(), 2);
    EXPECT_EQ(run.out.last(), QStringLiteral("message: Probe job is completed"));
    // The job's last remaining-time line, set within ten seconds of the one printed before it, is
    // not dropped: it stands before the finish message.
    EXPECT_EQ(run.out[run.out.size() - 2], QStringLiteral("remaining: Remaining time: 0:0:0")) << Describe(run);
}

TEST_F(CommandRunnerTest, ACommandPickedWhileAJobRunsIsRefused) {
    // The job picks File Open from the menu half way through, as a person might.
    const HeadlessRun run = RunProgram(kProbe, {"--command", "39002", "--choose", kRunnerTemplate});
    EXPECT_EQ(run.exitCode, 2) << Describe(run);
    const QStringList expected = {
        "progress: 0 %", "step: Subject 1", "progress: 25 %", "step: Subject 2", "progress: 50 %",
        "message: Another job is running; wait until it has finished.",
        "step: Subject 3", "progress: 75 %", "step: Subject 4", "progress: 100 %",
        "message: Probe job is completed",
    };
    EXPECT_EQ(WithoutRemainingTime(run.out), expected) << Describe(run);
}

TEST_F(CommandRunnerTest, AFailedJobExitsWithStatus3) {
    const HeadlessRun run = RunProgram(kProbe, {"--command", "39003"});
    EXPECT_EQ(run.exitCode, 3) << Describe(run);
    EXPECT_EQ(WithoutRemainingTime(run.out),
              (QStringList{"progress: 0 %", "step: Subject 1", "message: Probe job failed"}));
}

TEST_F(CommandRunnerTest, ACommandOrJobThatThrowsPrintsItsMessageTheNextCommandRunsAndTheRunExits3) {
    struct Case {
        QString id;
        QStringList printed;  // before the next command's line
    };
    const Case cases[] = {
        {"39020", {"message: Not enough memory to build the probe's table."}},
        {"39021", {"message: Could not read the probe's settings: the settings file ends early."}},
        {"39022", {"message: Not enough memory to sort the probe's voxels."}},
    };
    for (const Case& test : cases) {
        const HeadlessRun run = RunProgram(kProbe, {"--command", test.id, "--command", "32911"});
        EXPECT_EQ(run.exitCode, 3) << Describe(run);
        EXPECT_EQ(run.out, test.printed + QStringList{"message: view handler 32911"}) << Describe(run);
    }
}

namespace {

// The probe run headless under timeout(1), which stands in for the script that stops a run: it
// passes the signal on and kills a run that has not ended 30 seconds later. In the foreground, so
// that it passes the signal to the run once (else it sends it to its process group as well, and a
// second signal ends the run at once).
QStringList UnderTimeout(const QStringList& probeArguments) {
    return QStringList{QStringLiteral("--foreground"), QStringLiteral("-k"), QStringLiteral("30"), QStringLiteral("120"),
                       kProbe, QStringLiteral("--headless")} +
           probeArguments;
}

}  // namespace

// A job blocked in a read that looks at no stop request (here a pipe no one writes) does not keep
// a stopped headless run: it ends a few seconds after SIGTERM, saying why, with "Stopped." and
// status 3.
TEST_F(CommandRunnerTest, ASignalEndsARunWhoseJobIsBlockedInARead) {
    const HeadlessRun run =
        RunProgramAndSignal(QStringLiteral("timeout"), UnderTimeout({QStringLiteral("--command"), QStringLiteral("39030")}),
                            m_work.path(), m_dataRoot.path(), QStringLiteral("step: Reading the pipe"), SIGTERM);
    ASSERT_TRUE(run.signalled) << Describe(run);
    EXPECT_EQ(run.exitCode, 3) << Describe(run);
    EXPECT_EQ(run.out.last(), QStringLiteral("Stopped.")) << Describe(run);
    EXPECT_TRUE(run.error.contains(QStringLiteral("velmoran: the running job did not end within 10 seconds of the stop "
                                                  "request; the run ends without it")))
        << Describe(run);
}

// A batch that moved an earlier study out of its fixed folder and is then blocked in such a read:
// the run that ends without it still tells where the earlier study went and how many subjects the
// batch wrote, before "Stopped.", and tells the move once: the next run that holds the folder has
// nothing left to tell.
TEST_F(CommandRunnerTest, ARunEndingWithoutItsBlockedBatchTellsWhatTheBatchMoved) {
    const QString root = m_dataRoot.path();
    const QString fixed = root + QStringLiteral("/DetrendCoved");
    ASSERT_TRUE(QDir().mkpath(fixed + QStringLiteral("/Sub9")));
    std::ofstream(QString(root + QStringLiteral("/.DetrendCoved.lock")).toStdString()) << "/studies/other\n";
    ASSERT_TRUE(QDir().mkpath(m_work.filePath(QStringLiteral("study/Sub1"))));
    const HeadlessRun run = RunProgramAndSignal(
        QStringLiteral("timeout"),
        UnderTimeout({QStringLiteral("--command"), QStringLiteral("39031"), QStringLiteral("--choose"),
                      m_work.filePath(QStringLiteral("study"))}),
        m_work.path(), root, QStringLiteral("step: Reading the pipe"), SIGTERM);
    ASSERT_TRUE(run.signalled) << Describe(run);
    EXPECT_EQ(run.exitCode, 3) << Describe(run);
    const QString into = root + QStringLiteral("/TakenOut/DetrendCoved/other");
    EXPECT_TRUE(PrintedText(run).endsWith(QStringLiteral("\nmessage: Sub9 of the study /studies/other written there before was "
                                                         "moved out of ") +
                                          fixed + QStringLiteral(" into ") + into +
                                          QStringLiteral(".\nmessage: 0 of 1 subject were written to ") + fixed +
                                          QStringLiteral(" before the run ended; the other one has no results there. Run "
                                                         "it again: until it completes, no run reads ") +
                                          fixed + QStringLiteral(".\nStopped.\n")))
        << Describe(run);
    EXPECT_TRUE(QFileInfo(into + QStringLiteral("/Sub9")).isDir());
    const std::optional<QByteArray> dataRoot =
        qEnvironmentVariableIsSet("VELMORAN_DATA_ROOT") ? std::optional(qgetenv("VELMORAN_DATA_ROOT")) : std::nullopt;
    qputenv("VELMORAN_DATA_ROOT", root.toLocal8Bit());
    // The next writer of the folder (a reader is refused while the blocked run's mark stays).
    std::string refusal;
    const std::unique_ptr<FixedFolderHold> next =
        FixedFolderHold::Take({(root + QStringLiteral("/another study")).toStdString(), {fixed.toStdString()}}, refusal);
    if (dataRoot) qputenv("VELMORAN_DATA_ROOT", *dataRoot);
    else qunsetenv("VELMORAN_DATA_ROOT");
    ASSERT_TRUE(next) << refusal;
    EXPECT_EQ("", next->MovedNote());
}

TEST_F(CommandRunnerTest, SetAndPressFillTheDialogRunItsButtonAndPrintItsReport) {
    const HeadlessRun run = RunProgram(kProbe, {"--command", "39010", "--set", "Low frequency=0.08", "--set",
                                        kModeLabel + "=3", "--press", "Run"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.out, (QStringList{"report:", "low=0.08", "mode=3"})) << Describe(run);
}

TEST_F(CommandRunnerTest, AMissingLabelOrButtonExitsWithStatus2NamingIt) {
    struct Case {
        QStringList arguments;
        QString named;
    };
    const Case cases[] = {
        {{"--command", "39010", "--set", "High frequency=0.1", "--press", "Run"},
         "no edit box labelled \"High frequency\" in the dialog \"Probe dialog\""},
        {{"--command", "39010", "--set", "Low frequency=0.08", "--press", "Stop"},
         "no button \"Stop\" in the dialog \"Probe dialog\""},
        {{"--command", "32911", "--press", "Run"}, "--press Run: command 32911 showed no dialog"},
    };
    for (const Case& test : cases) {
        const HeadlessRun run = RunProgram(kProbe, test.arguments);
        EXPECT_EQ(run.exitCode, 2) << Describe(run);
        EXPECT_TRUE(run.error.contains(test.named)) << Describe(run);
        EXPECT_FALSE(run.out.contains(QStringLiteral("report:"))) << "the steps after it did not run";
    }
}
