// Settings a command cannot run with, from every dialog that takes them, run headless as a person
// scripts them: each is refused before any file is read, with the message naming the field, and the
// run ends with status 2 (a setting refused), never 3 (a job that failed).

#include "headless_run.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A table drives one loop: each row holds the command-line steps that choose a command, fill its
// dialog and press its button, with the one message expected back. The loop starts the program as
// a separate process for each row, in a temporary folder of its own, so no row sees what another
// left. Exit status, messages, printed progress and the chosen folder are then checked together,
// because a refusal that came too late could still show the right message.
struct Refusal {
    const char* what;
    QStringList steps;  // --command, --set and --press; the run then chooses an empty folder
    QString message;
};

TEST(SettingRefusals, EveryDialogsRefusedSettingEndsTheRunWithStatusTwoBeforeAnyFileIsRead) {
    const QString bandPass = QStringLiteral("32870"), series = QStringLiteral("32873");
    const QString network = QStringLiteral("32806"), model = QStringLiteral("32808");
    const QString set = QStringLiteral("--set"), press = QStringLiteral("--press"), command = QStringLiteral("--command");
    // Steps run in the order written, so "Excel" is pressed before the regions are set. The first
    // row's limit follows from bin k = trunc(TR x 512 x f + 0.5): at TR 0.1 s, 0.005 Hz gives
    // trunc(0.756) = 0, and k = 1 needs f = 0.5 / 51.2 = 0.009765625 Hz, stated rounded up. The
    // DTI label itself holds "=", so its value 4 is what follows the last one.
    const Refusal refusals[] = {
        {"a band without a bin above 0 Hz",
         {command, bandPass, set, QStringLiteral("Low frequency=0.001"), set, QStringLiteral("High frequency=0.005"), set,
          QStringLiteral("TR=0.1"), press, QStringLiteral("Starting filter")},
         QStringLiteral("High frequency must be at least 0.00976563 Hz at TR 0.1 s: the band from 0.001 Hz to 0.005 Hz "
                        "keeps no bin of the 512-point spectrum above 0 Hz.")},
        {"a TR of 0",
         {command, bandPass, set, QStringLiteral("TR=0"), press, QStringLiteral("Starting filter")},
         QStringLiteral("TR must be more than 0 seconds; it is 0 s.")},
        {"a negative voxel index",
         {command, series, set, QStringLiteral("X=-1"), set, QStringLiteral("FPre=f"), set, QStringLiteral("MPre=m"),
          press, QStringLiteral("Output Series")},
         QStringLiteral("X must be a voxel index, 0 or more; it is -1.")},
        {"no mask prefix",
         {command, series, set, QStringLiteral("FPre=f"), press, QStringLiteral("Output Series")},
         QStringLiteral("Type the series prefix (FPre) and the mask prefix (MPre).")},
        {"a DTI mode the fibre counts do not have",
         {command, network, set, QStringLiteral("DTI mode choice: 0=BAMask, 1=AALMask,2=LocalBA;3=EurlaDist=4"), press,
          QStringLiteral("BA Connection")},
         QStringLiteral("DTI mode choice: 4 is none of 0 to 3 (0=BAMask, 1=AALMask, 2=LocalBA, 3=EurlaDist). Nothing was "
                        "read or written.")},
        {"shortest path regions outside the atlas, for the workbook",
         {command, model, press, QStringLiteral("Excel"), set, QStringLiteral("Brain regions of SP=1,99"), press,
          QStringLiteral("Shortest Path(SP)")},
         QStringLiteral("\"Brain regions of SP\" names region 99; the atlas has regions 1 to 84.")},
        {"Time Points too few for a correlation",
         {command, model, set, QStringLiteral("Time Points=2"), press, QStringLiteral("Obtain  Causal Connectivity")},
         QStringLiteral("Time Points: 2 volumes are too few for a correlation, which needs at least 3; Time Points may "
                        "be 3 or more. Nothing was read or written.")},
    };
    for (const Refusal& refusal : refusals) {
        QTemporaryDir work;
        const QString chosen = work.filePath(QStringLiteral("chosen"));
        // A failed ASSERT leaves the test with the later rows untried; the EXPECTs below let the
        // loop go on, which is why each prints the row's name.
        ASSERT_TRUE(QDir().mkpath(chosen));
        QStringList arguments{QStringLiteral("--headless")};
        // The folder question gets an answer although a refusal should come first, so a run that
        // wrongly went on has a folder to work in and is caught by the checks below.
        arguments << refusal.steps << QStringLiteral("--choose") << chosen;
        const HeadlessRun run =
            RunProgram(QStringLiteral(VELMORAN_PROGRAM), arguments, work.path(), work.filePath(QStringLiteral("root")));
        EXPECT_EQ(2, run.exitCode) << refusal.what << "\n" << Describe(run);
        // Comparing whole lists also fails on a second message, not just on a wrong one.
        EXPECT_EQ(QStringList{refusal.message}, MessagesOf(run)) << refusal.what << "\n" << Describe(run);
        EXPECT_FALSE(PrintedText(run).contains(QStringLiteral("progress"))) << refusal.what << "\n" << Describe(run);
        EXPECT_TRUE(QDir(chosen).isEmpty()) << refusal.what;
    }
}

}  // namespace
