// The band-pass settings are checked before any file is touched: each refused setting is told with
// the message that names its field and range, the field is focused with its text selected, the
// folder question is never asked and the output folder keeps every file as it was (times and
// sizes). Headless, `--set` of text that is no number is refused naming the label (exit 2).
//
// The limits are worked by hand from k(f) = trunc(TR x 512 x f + 0.5): at TR 2 s the spectrum
// ends where k = 256, f = 255.5 / 1024 = 0.24951171875 Hz, and a band keeps a bin above 0 Hz from
// k = 1, f = 0.5 / 1024 = 0.00048828125 Hz.

#include "app/MainFrame.h"
#include "batch/BandPassJob.h"
#include "document/VelmoranDoc.h"
#include "headless_run.h"
#include "platform/DialogControls.h"
#include "core/MenuCommands.h"
#include "platform/VelmoranApp.h"
#include "test_support.h"
#include "velmoran_common/data_root.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

namespace {

// Every file under a folder with its size and modification time.
using FolderState = std::map<QString, std::pair<qint64, QDateTime>>;

FolderState StateOf(const QString& folder) {
    FolderState state;
    QDirIterator files(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QFileInfo info(files.next());
        state[info.filePath()] = {info.size(), info.lastModified()};
    }
    return state;
}

// A study with one subject's 2x2x2 series of 16 int16 volumes, the atlas templates a run copies
// beside each filtered series, and the output folder of an earlier run: a series file dated in the
// past, which a new run would replace.
class BandPassSettingsTest : public ::testing::Test {
protected:
    BandPassSettingsTest() {
        QDir().mkpath(Study() + QStringLiteral("/Sub1"));
        const QString templates = QString::fromStdString(DataRootPath("D:\\ZQV\\NormTemplate").string());
        QDir().mkpath(templates);
        for (const char* name : {"WBA.nii", "WAAL.nii"}) {
            QFile atlas(templates + QLatin1Char('/') + QString::fromUtf8(name));
            EXPECT_TRUE(atlas.open(QIODevice::WriteOnly));
            atlas.write("an atlas the run copies as it stands");
        }
        std::vector<unsigned char> bytes(2 * 2 * 2 * 16 * 2);
        for (size_t n = 0; n < bytes.size(); n += 2) bytes[n] = static_cast<unsigned char>((n * 37) % 251);
        WriteTestImage((Study() + QStringLiteral("/Sub1/W4D01.nii")).toStdString(), 2, 2, 2, 16, 4, 2, bytes);
        QDir().mkpath(Output());
        QFile earlier(Output() + QStringLiteral("/W4D01.nii"));
        EXPECT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier run's series");
        EXPECT_TRUE(earlier.setFileTime(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)), QFileDevice::FileModificationTime));
        earlier.close();
    }

    QString Study() const { return m_dir.filePath(QStringLiteral("study")); }
    static QString Output() {
        return QString::fromStdString((DataRootPath("D:\\ConstructionZQV") / "Sub1").string());
    }

    QtTestEnvironment m_environment;
    QTemporaryDir m_dir;
};

}  // namespace

TEST_F(BandPassSettingsTest, EachRefusedSettingIsToldWithItsFieldFocusedAndNothingIsWritten) {
    CVelmoranApp app;
    ScriptedPrompts prompts;
    CVelmoranDoc doc(app, prompts);
    CMainFrame frame(app, doc);
    ASSERT_EQ(DispatchResult::Ran, frame.OnCommand(ID_PREPROCESS_BANDPASS));
    QDialog* dialog = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->windowTitle() == QStringLiteral("Band pass filter Dialog")) dialog = qobject_cast<QDialog*>(window);
    ASSERT_NE(nullptr, dialog);
    QAbstractButton* start = FindButton(*dialog, QStringLiteral("Starting filter"));
    ASSERT_NE(nullptr, start);

    struct Case {
        const char* what;
        const char* low;
        const char* high;
        const char* tr;
        const char* message;  // empty: the settings run
        const char* focused;
    };
    const Case cases[] = {
        {"low above high", "0.1", "0.05", "2", "High frequency must be more than Low frequency (0.1 Hz); it is 0.05 Hz.",
         "High frequency"},
        {"low equal to high", "0.05", "0.05", "2",
         "High frequency must be more than Low frequency (0.05 Hz); it is 0.05 Hz.", "High frequency"},
        {"negative", "-0.01", "0.1", "2", "Low frequency must be 0 Hz or more; it is -0.01 Hz.", "Low frequency"},
        {"TR 0", "0.01", "0.1", "0", "TR must be more than 0 seconds; it is 0 s.", "TR"},
        {"TR negative", "0.01", "0.1", "-2", "TR must be more than 0 seconds; it is -2 s.", "TR"},
        {"abc", "abc", "0.1", "2", "Please enter a number.", "Low frequency"},
        {"empty", "0.01", "", "2", "Please enter a number.", "High frequency"},
        {"no bin", "0.0001", "0.0002", "2",
         "High frequency must be at least 0.000488282 Hz at TR 2 s: the band from 0.0001 Hz to 0.0002 Hz keeps no bin "
         "of the 512-point spectrum above 0 Hz.",
         "High frequency"},
        {"past the spectrum", "0.01", "0.3", "2",
         "High frequency must be below 0.249511 Hz at TR 2 s, where the 512-point spectrum ends; it is 0.3 Hz.",
         "High frequency"},
    };
    const FolderState before = StateOf(Output());
    const FolderState studyBefore = StateOf(Study());
    ASSERT_EQ(1u, before.size());
    for (const Case& c : cases) {
        prompts.messages.clear();
        prompts.folders = {Study()};  // answered only if a run began
        for (const auto& [label, text] : {std::pair{"Low frequency", c.low}, std::pair{"High frequency", c.high},
                                          std::pair{"TR", c.tr}}) {
            auto* field = qobject_cast<QLineEdit*>(FindLabelledEditBox(*dialog, QString::fromUtf8(label)));
            ASSERT_NE(nullptr, field) << label;
            field->setText(QString::fromUtf8(text));  // typed: the field takes any text
        }
        start->click();
        EXPECT_EQ(QStringList{QString::fromUtf8(c.message)}, prompts.messages) << c.what;
        EXPECT_EQ(1u, prompts.folders.size()) << c.what << ": the folder question was asked";
        EXPECT_TRUE(doc.Jobs().IsIdle()) << c.what;
        const QWidget* focused = FindLabelledEditBox(*dialog, QString::fromUtf8(c.focused));
        EXPECT_EQ(focused, dialog->focusWidget()) << c.what;
        if (const auto* field = qobject_cast<const QLineEdit*>(focused)) {
            EXPECT_EQ(field->text(), field->selectedText()) << c.what;
        }
        EXPECT_EQ(before, StateOf(Output())) << c.what;
        EXPECT_EQ(studyBefore, StateOf(Study())) << c.what;
    }

    // The same folder after settings that run: the earlier series is replaced, so a write would
    // have been seen above.
    prompts.messages.clear();
    prompts.folders = {Study()};
    for (const auto& [label, text] : {std::pair{"Low frequency", "0.003"}, std::pair{"High frequency", "0.103"},
                                      std::pair{"TR", "2"}})
        qobject_cast<QLineEdit*>(FindLabelledEditBox(*dialog, QString::fromUtf8(label)))->setText(QString::fromUtf8(text));
    start->click();
    EXPECT_TRUE(prompts.folders.empty());
    ProcessEventsUntil([&] { return doc.Jobs().IsIdle() && !prompts.messages.isEmpty(); });
    ASSERT_EQ(1, prompts.messages.size());
    EXPECT_TRUE(prompts.messages[0].startsWith(QStringLiteral("Image filter is over."))) << prompts.messages[0].toStdString();
    const FolderState after = StateOf(Output());
    ASSERT_EQ(1u, after.count(Output() + QStringLiteral("/W4D01.nii")));
    EXPECT_NE(before.at(Output() + QStringLiteral("/W4D01.nii")), after.at(Output() + QStringLiteral("/W4D01.nii")));
}

TEST_F(BandPassSettingsTest, HeadlessSetOfTextThatIsNoNumberIsRefusedNamingTheLabel) {
    const FolderState before = StateOf(Output());
    const QString root = QString::fromStdString(DataRoot().string());
    for (const char* set : {"Low frequency=abc", "TR=2 s", "High frequency=nan"}) {
        const HeadlessRun run =
            RunProgram(QStringLiteral(VELMORAN_PROGRAM),
                       {QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32870"),
                        QStringLiteral("--set"), QString::fromUtf8(set), QStringLiteral("--press"),
                        QStringLiteral("Starting filter"), QStringLiteral("--choose"), Study()},
                       m_dir.path(), root);
        EXPECT_EQ(2, run.exitCode) << set << Describe(run);
        const QString label = QString::fromUtf8(set).section(u'=', 0, 0);
        const QString value = QString::fromUtf8(set).section(u'=', 1);
        EXPECT_TRUE(run.error.contains(QStringLiteral("velmoran: the edit box labelled \"%1\" takes a number, not \"%2\"")
                                           .arg(label, value)))
            << set << Describe(run);
        EXPECT_FALSE(PrintedText(run).contains(QStringLiteral("progress"))) << set << Describe(run);
        EXPECT_EQ(before, StateOf(Output())) << set;
    }
}

// The limit a refusal states holds when typed back: "at least X" accepts X itself, "below X" accepts
// the values just under X (shown to six digits, a limit rounded to the nearest would lie on the
// refused side half the time: 0.00048828125 Hz is no "0.000488281").
TEST(BandPassLimits, TheLimitARefusalStatesIsOnTheSideItAllows) {
    const QRegularExpression stated(QStringLiteral("(at least|below) ([0-9.e-]+) Hz"));
    for (const float tr : {0.1f, 0.7f, 2.0f, 2.5f, 3.0f}) {
        for (const bool lower : {true, false}) {
            // A band below the first bin, or a high frequency past the spectrum's end.
            const BandPassSettings refused{0.0f, lower ? 0.1f / (1024.0f * tr) : 1.0f / tr, tr};
            const std::optional<BandPassRefusal> refusal = BandPassSettingsProblem(refused);
            ASSERT_TRUE(refusal.has_value()) << tr << " " << lower;
            const QRegularExpressionMatch match = stated.match(refusal->message);
            ASSERT_TRUE(match.hasMatch()) << refusal->message.toStdString();
            const float limit = match.captured(2).toFloat();
            const float typed = lower ? limit : std::nextafter(limit, 0.0f);
            const std::optional<BandPassRefusal> again = BandPassSettingsProblem({0.0f, typed, tr});
            EXPECT_FALSE(again.has_value()) << refusal->message.toStdString() << " typed " << typed << ": "
                                            << (again ? again->message.toStdString() : "");
        }
    }
}
