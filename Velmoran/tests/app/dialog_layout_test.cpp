// Every dialog the program makes, laid out offscreen as it first shows: no two sibling controls
// overlap (a group box drawn as a sibling of its members must hold them whole), no control leaves
// the dialog or the box it stands in, every caption (label, button, group box title) stands whole
// in its control, and the dialog is wide enough for its own title.
//
// The dialogs are found, not listed: whatever window the main frame and the document make (the
// modeless dialogs, the batch dialogs, the progress window) is checked, and the About box, which
// is made on demand.

#include "app/AboutDlg.h"
#include "app/MainFrame.h"
#include "document/VelmoranDoc.h"
#include "platform/DialogControls.h"
#include "platform/DialogTemplate.h"
#include "platform/VelmoranApp.h"
#include "test_support.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// A widget that is one control; anything else (a group box, a button box, a plain panel) holds
// controls of its own.
bool IsControl(const QWidget* widget) {
    return qobject_cast<const QLabel*>(widget) || qobject_cast<const QAbstractButton*>(widget) ||
           qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractScrollArea*>(widget) ||
           qobject_cast<const QProgressBar*>(widget) || qobject_cast<const QAbstractSlider*>(widget);
}

QString NameOf(const QWidget* widget) {
    QString text = widget->property("text").toString();
    if (const auto* group = qobject_cast<const QGroupBox*>(widget)) text = group->title();
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(widget->metaObject()->className()), text);
}

QList<QWidget*> ShownChildren(const QWidget& parent) {
    QList<QWidget*> children;
    for (QWidget* child : parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow() && child->isVisibleTo(&parent)) children.append(child);
    return children;
}

// The room a button leaves its text, by the style's own measure.
QRect ButtonTextRoom(const QAbstractButton& button) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox*>(&button)) contents = QStyle::SE_CheckBoxContents;
    if (qobject_cast<const QRadioButton*>(&button)) contents = QStyle::SE_RadioButtonContents;
    return button.style()->subElementRect(contents, &option, &button);
}

// Why the caption of `widget` does not stand whole in it; empty when it does.
QString CaptionFault(const QWidget* widget) {
    const QFontMetrics metrics(widget->font());
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        if (label->text().isEmpty()) return {};
        const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                          -label->margin());
        const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
        const QRect bounds = metrics.boundingRect(room, flags, WithoutMnemonics(label->text()));
        // A line needs the font's height, as a dialog's static text of one line is as tall as its
        // font (the bounding rectangle adds the leading of each line).
        const int lines = std::max(1, qRound(double(bounds.height()) / metrics.lineSpacing()));
        const QSize needed(bounds.width(), lines * metrics.height());
        if (needed.width() > room.width() || needed.height() > room.height())
            return QStringLiteral("needs %1x%2 px, has %3x%4")
                .arg(needed.width())
                .arg(needed.height())
                .arg(room.width())
                .arg(room.height());
        return {};
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        if (button->text().isEmpty()) return {};
        if (IsMultiLineButton(*button)) {
            // Its caption wraps at blanks inside the room the style leaves it.
            const QRect room = ButtonTextRoom(*button);
            const QRect bounds = metrics.boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap, WithoutMnemonics(button->text()));
            const int lines = std::max(1, qRound(double(bounds.height()) / metrics.lineSpacing()));
            if (bounds.width() > room.width() || lines * metrics.height() > room.height())
                return QStringLiteral("needs %1 px and %2 lines, has %3x%4")
                    .arg(bounds.width())
                    .arg(lines)
                    .arg(room.width())
                    .arg(room.height());
            return {};
        }
        const int needed = metrics.horizontalAdvance(WithoutMnemonics(button->text()));
        const int room = ButtonTextRoom(*button).width();
        if (needed > room || metrics.height() > button->height())
            return QStringLiteral("needs %1x%2 px, has %3x%4").arg(needed).arg(metrics.height()).arg(room).arg(button->height());
        return {};
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
        const int needed = metrics.horizontalAdvance(WithoutMnemonics(group->title())) + metrics.height();
        if (needed > group->width()) return QStringLiteral("title needs %1 px, has %2").arg(needed).arg(group->width());
    }
    return {};
}

// The faults of the controls standing in `container` (the dialog or one of its boxes), and of
// theirs in turn.
void CheckContainer(const QWidget& container, QStringList& faults) {
    const QList<QWidget*> children = ShownChildren(container);
    // Inside a group box, its members stand within its frame and off its title.
    const auto* group = qobject_cast<const QGroupBox*>(&container);
    const QRect inside = group != nullptr ? GroupBoxFrameRect(*group) : container.rect();
    const QRect title = group != nullptr ? GroupBoxTitleRect(*group) : QRect();
    for (int a = 0; a < children.size(); ++a) {
        const QWidget* first = children[a];
        if (!inside.contains(first->geometry()) || title.intersects(first->geometry()))
            faults.append(NameOf(first) + QStringLiteral(" leaves ") + NameOf(&container));
        if (const QString fault = CaptionFault(first); !fault.isEmpty())
            faults.append(NameOf(first) + QStringLiteral(" is cut: ") + fault);
        for (int b = a + 1; b < children.size(); ++b) {
            const QWidget* second = children[b];
            if (!first->geometry().intersects(second->geometry())) continue;
            // A group box drawn around sibling controls holds each of them whole inside its frame,
            // clear of its title.
            const auto* box = qobject_cast<const QGroupBox*>(first);
            const QWidget* member = second;
            if (box == nullptr) {
                box = qobject_cast<const QGroupBox*>(second);
                member = first;
            }
            if (box == nullptr) {
                faults.append(NameOf(first) + QStringLiteral(" overlaps ") + NameOf(second));
                continue;
            }
            const QPoint origin = box->geometry().topLeft();
            if (!GroupBoxFrameRect(*box).translated(origin).contains(member->geometry()) ||
                GroupBoxTitleRect(*box).translated(origin).intersects(member->geometry()))
                faults.append(NameOf(member) + QStringLiteral(" stands on the frame or title of ") + NameOf(box));
        }
        if (!IsControl(first)) CheckContainer(*first, faults);
    }
}

// The faults of one dialog, each prefixed with its title.
QStringList LayoutFaults(QDialog& dialog) {
    dialog.show();
    QApplication::processEvents();
    QStringList faults;
    if (dialog.width() < CaptionWidth(dialog))
        faults.append(QStringLiteral("the dialog is %1 px wide, its title needs %2").arg(dialog.width()).arg(CaptionWidth(dialog)));
    CheckContainer(dialog, faults);
    dialog.hide();
    for (QString& fault : faults) fault.prepend(QStringLiteral("[") + dialog.windowTitle() + QStringLiteral("] "));
    return faults;
}

class DialogLayoutTest : public ::testing::Test {
protected:
    QtTestEnvironment m_environment;
    CVelmoranApp m_app;
    ScriptedPrompts m_prompts;
};

}  // namespace

TEST_F(DialogLayoutTest, EveryDialogHoldsItsControlsSideBySideWithWholeCaptions) {
    CVelmoranDoc doc(m_app, m_prompts);
    CMainFrame frame(m_app, doc);
    auto about = std::make_unique<CAboutDlg>(&frame);

    QList<QDialog*> dialogs;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(window)) dialogs.append(dialog);
    QStringList titles;
    for (QDialog* dialog : dialogs) titles.append(dialog->windowTitle());
    // The dialogs every new user meets first are among those found.
    for (const char* title : {"Small world network dialog", "Band pass filter Dialog", "Output time series dialog",
                              "Covariate regression dialog", "Activation Show Dialog", "About Velmoran"})
        EXPECT_TRUE(titles.contains(QString::fromUtf8(title))) << title << " in " << titles.join(u'|').toStdString();

    for (QDialog* dialog : dialogs) {
        const QStringList faults = LayoutFaults(*dialog);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    }
}

TEST_F(DialogLayoutTest, TemplatesAreDrawnInTheMetricCompatibleFaceOfTheirFont) {
    struct Face {
        const char* windowsFace;
        const char* substitute;
    };
    for (const Face& face : {Face{"Times New Roman", "Liberation Serif"}, Face{"Microsoft Sans Serif", "Liberation Sans"},
                             Face{"MS Shell Dlg", "Liberation Sans"}, Face{"Arial", "Liberation Sans"}}) {
        const QFont font = TemplateFont(QString::fromUtf8(face.windowsFace), 10);
        EXPECT_EQ(QString::fromUtf8(face.substitute), QFontInfo(font).family())
            << face.windowsFace << ": fonts-liberation is installed by scripts/install-packages.sh";
    }
    // Four horizontal units are one average character, eight vertical ones a line; controls whose
    // edges meet in units meet in pixels, with neither a gap nor an overlap, wherever they stand.
    const DialogUnits units(TemplateFont(QStringLiteral("Times New Roman"), 20));
    EXPECT_EQ(QSize(units.BaseX(), units.BaseY()), units.Pixels({0, 0, 4, 8}).size());
    for (int x = 0; x < 40; ++x) {
        const QRect left = units.Pixels({x, x, 7, 5}), right = units.Pixels({x + 7, x + 5, 3, 3});
        EXPECT_EQ(left.right() + 1, right.left()) << x;
        EXPECT_EQ(left.bottom() + 1, right.top()) << x;
    }
}
