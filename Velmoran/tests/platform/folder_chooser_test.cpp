// The folder question as a person answers it, through the program's own chooser: a path typed into
// the name box and Enter, typed at once as the dialog opens (before it is the active window, its
// list still loading), and a folder clicked in the list and "Choose"; each answer is the folder meant.

#include "platform/QtUserPrompts.h"
#include "test_support.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// How the person answers the dialog once it is up.
using Answer = std::function<void(QFileDialog& dialog)>;

// Asks the chooser and answers it with `answer` as soon as its dialog is the modal window.
QString ChooseAnswering(QtUserPrompts& prompts, const Answer& answer) {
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
    const QString chosen = prompts.ChooseFolder(QStringLiteral("Find Directory"));
    EXPECT_TRUE(answered);
    return chosen;
}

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

// Shows `shown`, waits until its list holds `name`, clicks it and presses "Choose".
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
        QPushButton* choose = buttons->button(QDialogButtonBox::Open);
        ASSERT_NE(nullptr, choose);
        ASSERT_TRUE(choose->isEnabled());
        QTest::mouseClick(choose, Qt::LeftButton);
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
