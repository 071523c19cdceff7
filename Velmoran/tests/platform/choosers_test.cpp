// The folder, open and save questions as a person answers them, through the program's own
// choosers: a path typed into the name box and Enter, typed at once as the dialog opens (before it is
// the active window, its list still loading), and a name clicked in the list and the dialog's button;
// each answer is the path meant.

#include "platform/QtUserPrompts.h"
#include "test_support.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace {

// How the person answers the dialog once it is up.
using Answer = std::function<void(QFileDialog& dialog)>;
// The question a command asks.
using Question = std::function<QString(QtUserPrompts& prompts)>;

QString AskFolder(QtUserPrompts& prompts) { return prompts.ChooseFolder(QStringLiteral("Find Directory")); }
QString AskOpenFile(QtUserPrompts& prompts) { return prompts.ChooseOpenFile(kNiftiFileFilter); }
QString AskSaveFile(QtUserPrompts& prompts) { return prompts.ChooseSaveFile(kNiftiFileFilter); }

// Asks `question` and answers its dialog with `answer` as soon as it is the modal window.
QString AskAnswering(QtUserPrompts& prompts, const Question& question, const Answer& answer) {
    QTimer look;
    bool answered = false;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || answered) return;
        answered = true;
        look.stop();
        answer(*dialog);
        if (dialog->isVisible()) dialog->reject();  // not accepted: the answer was refused
    });
    look.start(0);
    const QString chosen = question(prompts);
    EXPECT_TRUE(answered);
    return chosen;
}

QString ChooseAnswering(QtUserPrompts& prompts, const Answer& answer) { return AskAnswering(prompts, AskFolder, answer); }

// Shows `shown` in the dialog (where the person went), then types `text` into the name box and
// presses Enter at once, as fast typing does before the dialog is the active window.
Answer TypeInto(const QString& shown, const QString& text) {
    return [shown, text](QFileDialog& dialog) {
        dialog.setDirectory(shown);
        auto* nameBox = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(nullptr, nameBox);
        QTest::keyClicks(nameBox, text);
        QTest::keyClick(nameBox, Qt::Key_Return);
    };
}

// Shows `shown`, waits until its list holds `name`, clicks it and presses the dialog's button
// ("Choose", "Open" or "Save").
Answer ClickIn(const QString& shown, const QString& name) {
    return [shown, name](QFileDialog& dialog) {
        dialog.setDirectory(shown);
        auto* list = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
        ASSERT_NE(nullptr, list);
        auto* model = qobject_cast<QFileSystemModel*>(list->model());
        ASSERT_NE(nullptr, model);
        const QString path = QDir(shown).filePath(name);
        QRect at;
        ASSERT_TRUE(ProcessEventsUntil([&] {
            at = list->visualRect(model->index(path));
            return at.isValid() && !at.isEmpty();
        }));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at.center());
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        ASSERT_NE(nullptr, buttons);
        QPushButton* choose = buttons->button(dialog.acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                                              : QDialogButtonBox::Open);
        ASSERT_NE(nullptr, choose);
        ASSERT_TRUE(choose->isEnabled());
        QTest::mouseClick(choose, Qt::LeftButton);
    };
}

// How a person ends a typed answer.
enum class Finish { Enter, ClickTheButton };

// Shows `shown`, then types `text` key by key as a person does: each key through the dialog's
// window, as the keyboard sends it (to Qt's completion list while the list is up), and a pause of
// the window's events between keys, in which the list opens under the name box. The first keys
// come as the dialog opens; the dialog is the active window from the third on, as a window manager
// makes it while the person types. Then Enter, or a click on the dialog's button ("Open", "Save" or
// "Choose"), with the list as it stands. `listUpAtFinish` tells whether the list was up when the
// person ended.
Answer TypeAtAPersonsPace(const QString& shown, const QString& text, Finish finish, bool& listUpAtFinish) {
    return [shown, text, finish, &listUpAtFinish](QFileDialog& dialog) {
        dialog.setDirectory(shown);
        auto* nameBox = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(nullptr, nameBox);
        ASSERT_NE(nullptr, nameBox->completer());
        QWindow* window = dialog.windowHandle();
        ASSERT_NE(nullptr, window);
        QAbstractItemView* list = nameBox->completer()->popup();
        // The keyboard's keys go to the list while it is up (it holds the keyboard), else to the window.
        const auto press = [window, list](auto key) {
            if (list->isVisible())
                QTest::keyClick(list, key);
            else
                QTest::keyClick(window, key);
        };
        for (qsizetype k = 0; k < text.size(); ++k) {
            if (k == 2) {
                dialog.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
            }
            press(text[k].toLatin1());
            QTest::qWait(40);
        }
        // The list fills as the file system model reads the folder.
        ProcessEventsUntil([list] { return list->isVisible(); }, std::chrono::seconds(5));
        listUpAtFinish = list->isVisible();
        if (finish == Finish::Enter) {
            press(Qt::Key_Return);
            return;
        }
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        ASSERT_NE(nullptr, buttons);
        QPushButton* button = buttons->button(dialog.acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                                               : QDialogButtonBox::Open);
        ASSERT_NE(nullptr, button);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, button->mapTo(&dialog, button->rect().center()));
    };
}

TEST(FolderChooser, ATypedFolderIsTheFolderChosenEveryTime) {
    EnsureQtApplication();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString study = dir.filePath(QStringLiteral("study"));
    // Subject-like folders, some names the start of others (Sub1 on the way to typing Sub12).
    for (const char* name : {"Sub01", "Sub02", "Sub03", "Sub1", "Sub12", "Sub2", "with space"})
        ASSERT_TRUE(QDir().mkpath(QDir(study).filePath(QString::fromUtf8(name))));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere/deeper"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const auto in = [&study](const char* name) { return QDir(study).filePath(QString::fromUtf8(name)); };

    struct Case {
        Answer answer;
        QString expected;
    };
    const Case cases[] = {
        // A child of the folder shown, typed whole without a trailing "/".
        {TypeInto(study, in("Sub01")), in("Sub01")},
        {TypeInto(study, in("Sub02")), in("Sub02")},
        {TypeInto(study, in("Sub12")), in("Sub12")},
        {TypeInto(study, in("Sub1")), in("Sub1")},
        {TypeInto(study, in("with space")), in("with space")},
        // ... and by its name alone.
        {TypeInto(study, QStringLiteral("Sub03")), in("Sub03")},
        {TypeInto(study, QStringLiteral("Sub12")), in("Sub12")},
        {TypeInto(study, QStringLiteral("Sub2")), in("Sub2")},
        // With a trailing "/".
        {TypeInto(study, in("Sub02") + u'/'), in("Sub02")},
        {TypeInto(study, QStringLiteral("Sub1/")), in("Sub1")},
        // Elsewhere, absolute and relative.
        {TypeInto(study, elsewhere), elsewhere},
        {TypeInto(study, QStringLiteral("../elsewhere/deeper")), elsewhere},
        {TypeInto(study, dir.path()), QDir::cleanPath(dir.path())},
        // The folder shown itself, typed.
        {TypeInto(study, study), study},
        // A folder shown elsewhere, the study's child typed.
        {TypeInto(elsewhere, in("Sub03")), in("Sub03")},
        // A clicked folder.
        {ClickIn(study, QStringLiteral("Sub02")), in("Sub02")},
        {ClickIn(study, QStringLiteral("Sub12")), in("Sub12")},
        // Typed again after the clicks, and a child whose name a sibling's starts with.
        {TypeInto(study, in("Sub01")), in("Sub01")},
        {TypeInto(study, in("Sub12")), in("Sub12")},
        {TypeInto(study, QStringLiteral("with space")), in("with space")},
    };
    QtUserPrompts prompts;
    int n = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected.toStdString(), ChooseAnswering(prompts, c.answer).toStdString()) << "answer " << n;
        ++n;
    }
}

// Cancel and a folder that is not there: nothing chosen, and the dialog stays up on a wrong name.
TEST(FolderChooser, CancelAndAMissingFolderChooseNothing) {
    EnsureQtApplication();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QtUserPrompts prompts;
    EXPECT_EQ(QString(), ChooseAnswering(prompts, [](QFileDialog& dialog) { dialog.reject(); }));
    // Qt's "Directory not found" box answers a name that is not there; the dialog stays open.
    bool stayedOpen = false;
    QTimer closeBox;
    QObject::connect(&closeBox, &QTimer::timeout, [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->inherits("QMessageBox")) static_cast<QDialog*>(widget)->accept();
    });
    closeBox.start(10);
    EXPECT_EQ(QString(), ChooseAnswering(prompts, [&](QFileDialog& dialog) {
                  TypeInto(dir.path(), QStringLiteral("not-there"))(dialog);
                  stayedOpen = dialog.isVisible();
              }));
    EXPECT_TRUE(stayedOpen);
}

}  // namespace

namespace {

// Clicks `button` of every message box that comes up while it lives, and counts the boxes.
class MessageBoxAnswer {
public:
    explicit MessageBoxAnswer(QMessageBox::StandardButton button) {
        QObject::connect(&m_look, &QTimer::timeout, [this, button] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box == nullptr || !box->isVisible()) continue;
                ++m_boxes;
                QAbstractButton* answer = box->button(button);
                if (answer != nullptr) answer->click(); else box->reject();
            }
        });
        m_look.start(10);
    }
    int Boxes() const { return m_boxes; }

private:
    QTimer m_look;
    int m_boxes = 0;
};

void MakeFile(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

class FileChoosers : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureQtApplication();
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(Study()));
        ASSERT_TRUE(QDir().mkpath(Elsewhere()));
        // Names that begin other names (Sub1 on the way to Sub12, Sub01.nii on the way to
        // Sub01.nii.gz), a pair, a name with a space, and a folder named as a file begins.
        for (const char* name : {"Sub01.nii", "Sub01.nii.gz", "Sub1.nii", "Sub12.nii", "a.hdr", "a.img", "with space.nii"})
            MakeFile(In(name));
        ASSERT_TRUE(QDir().mkpath(In("Sub0")));
        MakeFile(QDir(Elsewhere()).filePath(QStringLiteral("x.nii")));
    }
    QString Study() const { return m_dir.filePath(QStringLiteral("study")); }
    QString Elsewhere() const { return m_dir.filePath(QStringLiteral("elsewhere/deeper")); }
    QString In(const char* name) const { return QDir(Study()).filePath(QString::fromUtf8(name)); }

    QTemporaryDir m_dir;
};

// Each file typed whole into the name box of the folder it lies in is the file chosen, in the open
// and the save chooser alike; so are a bare name, a path elsewhere and a click.
TEST_F(FileChoosers, ATypedFileIsTheFileChosen) {
    struct Case {
        const char* what;
        Answer answer;
        QString expected;
    };
    const QString elsewhereFile = QDir(Elsewhere()).filePath(QStringLiteral("x.nii"));
    const Case openCases[] = {
        // A file of the folder shown, typed whole.
        {"Sub01.nii", TypeInto(Study(), In("Sub01.nii")), In("Sub01.nii")},
        {"Sub01.nii.gz", TypeInto(Study(), In("Sub01.nii.gz")), In("Sub01.nii.gz")},
        {"Sub1.nii", TypeInto(Study(), In("Sub1.nii")), In("Sub1.nii")},
        {"Sub12.nii", TypeInto(Study(), In("Sub12.nii")), In("Sub12.nii")},
        {"a.hdr", TypeInto(Study(), In("a.hdr")), In("a.hdr")},
        {"with space.nii", TypeInto(Study(), In("with space.nii")), In("with space.nii")},
        // ... by its name alone.
        {"bare Sub12.nii", TypeInto(Study(), QStringLiteral("Sub12.nii")), In("Sub12.nii")},
        {"bare with space.nii", TypeInto(Study(), QStringLiteral("with space.nii")), In("with space.nii")},
        // Elsewhere, absolute and relative, and the study's file typed while elsewhere is shown.
        {"elsewhere", TypeInto(Study(), elsewhereFile), elsewhereFile},
        {"relative", TypeInto(Study(), QStringLiteral("../elsewhere/deeper/x.nii")), elsewhereFile},
        {"shown elsewhere", TypeInto(Elsewhere(), In("Sub01.nii")), In("Sub01.nii")},
        // A clicked file, then one typed again.
        {"clicked Sub12.nii", ClickIn(Study(), QStringLiteral("Sub12.nii")), In("Sub12.nii")},
        {"Sub1.nii again", TypeInto(Study(), In("Sub1.nii")), In("Sub1.nii")},
    };
    QtUserPrompts prompts;
    for (const Case& c : openCases)
        EXPECT_EQ(c.expected.toStdString(), AskAnswering(prompts, AskOpenFile, c.answer).toStdString())
            << "open " << c.what;

    const Case saveCases[] = {
        // A new file in the folder shown, typed whole, one whose name begins an existing one's, and
        // one beside a folder its name begins with.
        {"new.nii", TypeInto(Study(), In("new.nii")), In("new.nii")},
        {"Sub1", TypeInto(Study(), In("Sub1")), In("Sub1")},
        {"Sub0.nii", TypeInto(Study(), In("Sub0.nii")), In("Sub0.nii")},
        {"with space.hdr", TypeInto(Study(), In("with space.hdr")), In("with space.hdr")},
        // By its name alone, elsewhere, and relative.
        {"bare", TypeInto(Study(), QStringLiteral("out.hdr")), In("out.hdr")},
        {"elsewhere", TypeInto(Study(), QDir(Elsewhere()).filePath(QStringLiteral("y.nii"))),
         QDir(Elsewhere()).filePath(QStringLiteral("y.nii"))},
        {"relative", TypeInto(Study(), QStringLiteral("../elsewhere/deeper/z.nii")),
         QDir(Elsewhere()).filePath(QStringLiteral("z.nii"))},
    };
    for (const Case& c : saveCases)
        EXPECT_EQ(c.expected.toStdString(), AskAnswering(prompts, AskSaveFile, c.answer).toStdString())
            << "save " << c.what;
}

// Saving over a file, typed or clicked, is asked first, as Qt's dialog asks: "Yes" chooses it, "No"
// leaves the dialog up.
TEST_F(FileChoosers, SavingOverAFileIsAskedFirst) {
    QtUserPrompts prompts;
    for (const Answer& answer : {TypeInto(Study(), In("Sub12.nii")), ClickIn(Study(), QStringLiteral("Sub12.nii"))}) {
        {
            const MessageBoxAnswer yes(QMessageBox::Yes);
            EXPECT_EQ(In("Sub12.nii").toStdString(), AskAnswering(prompts, AskSaveFile, answer).toStdString());
            EXPECT_EQ(1, yes.Boxes());
        }
        const MessageBoxAnswer no(QMessageBox::No);
        bool stayedOpen = false;
        EXPECT_EQ(QString(), AskAnswering(prompts, AskSaveFile, [&](QFileDialog& dialog) {
                      answer(dialog);
                      stayedOpen = dialog.isVisible();
                  }));
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(1, no.Boxes());
    }
}

// A file that is not there, typed whole, opens nothing: Qt's "File not found" box, the dialog
// stays up. Cancel chooses nothing.
TEST_F(FileChoosers, AMissingFileAndCancelChooseNothing) {
    QtUserPrompts prompts;
    const MessageBoxAnswer ok(QMessageBox::Ok);
    bool stayedOpen = false;
    EXPECT_EQ(QString(), AskAnswering(prompts, AskOpenFile, [&](QFileDialog& dialog) {
                  TypeInto(Study(), In("not-there.nii"))(dialog);
                  stayedOpen = dialog.isVisible();
              }));
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(1, ok.Boxes());
    for (const Question& question : {Question(AskOpenFile), Question(AskSaveFile)})
        EXPECT_EQ(QString(), AskAnswering(prompts, question, [](QFileDialog& dialog) { dialog.reject(); }));
}

// A full path typed at a person's pace opens Qt's completion list under the name box; Enter, or
// a click on the dialog's button, with the list up chooses the path typed, in the open, the save
// and the folder chooser alike.
TEST_F(FileChoosers, APathTypedAtAPersonsPaceIsChosenWithTheCompletionListUp) {
    const struct {
        const char* what;
        Question question;
        QString typed;
        QString expected;
    } cases[] = {
        {"open a file of the folder shown", AskOpenFile, In("Sub1.nii"), In("Sub1.nii")},
        {"open a file elsewhere", AskOpenFile, QDir(Elsewhere()).filePath(QStringLiteral("x.nii")),
         QDir(Elsewhere()).filePath(QStringLiteral("x.nii"))},
        {"save a new file whose name begins others", AskSaveFile, In("Sub1"), In("Sub1")},
        {"choose a folder", AskFolder, In("Sub0"), In("Sub0")},
    };
    QtUserPrompts prompts;
    for (const auto& c : cases) {
        for (const Finish finish : {Finish::Enter, Finish::ClickTheButton}) {
            const char* how = finish == Finish::Enter ? "Enter" : "a click on the button";
            // Qt's boxes ("File not found", "already exists") would say the typed path was not taken.
            const MessageBoxAnswer noBox(QMessageBox::No);
            bool listUp = false;
            EXPECT_EQ(c.expected.toStdString(),
                      AskAnswering(prompts, c.question, TypeAtAPersonsPace(Study(), c.typed, finish, listUp)).toStdString())
                << c.what << ", " << how;
            EXPECT_TRUE(listUp) << c.what << ", " << how << ": the completion list did not open";
            EXPECT_EQ(0, noBox.Boxes()) << c.what << ", " << how;
        }
    }
}

}  // namespace
