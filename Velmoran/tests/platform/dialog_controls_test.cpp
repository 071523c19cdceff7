// Controls found by their text as a person finds them: edit boxes beside their labels in the
// layouts dialogs use, buttons by caption, the report box.

#include "platform/DialogControls.h"
#include "test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A dialog with one field of each layout the program's dialogs use.
struct FieldsDialog {
    // It stands first because members are built in order and the next one takes &dialog as its
    // parent. The fields made without a parent get one when their layouts join the dialog's
    // layout, so the dialog deletes them all.
    QDialog dialog;
    QLineEdit* buddy = new QLineEdit(&dialog);
    QLineEdit* form = new QLineEdit;
    QSpinBox* grid = new QSpinBox;
    QDoubleSpinBox* box = new QDoubleSpinBox;
    QComboBox* combo = new QComboBox;
    QPlainTextEdit* report = new QPlainTextEdit;
    QCheckBox* check = new QCheckBox(QStringLiteral("&Motion"));

    FieldsDialog() {
        auto* outer = new QVBoxLayout(&dialog);
        auto* buddyLabel = new QLabel(QStringLiteral("Number of &Files"), &dialog);  // no layout: only its buddy
        buddyLabel->setBuddy(buddy);
        auto* formLayout = new QFormLayout;
        // This overload of addRow makes the label itself and sets the field as its buddy.
        formLayout->addRow(QStringLiteral("DTI mode choice: 0=BAMask, 1=AALMask,2=LocalBA;3=EurlaDist"), form);
        outer->addLayout(formLayout);
        auto* gridLayout = new QGridLayout;
        gridLayout->addWidget(new QLabel(QStringLiteral("Time points")), 0, 0);
        gridLayout->addWidget(grid, 0, 1);
        // Column 1 of this row stays empty, so the caption has no field, though the row above has
        // one in that column.
        gridLayout->addWidget(new QLabel(QStringLiteral("Caption only")), 1, 0);
        outer->addLayout(gridLayout);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Cov Out ")));
        row->addWidget(box);
        // Two label and field pairs share this row: "Atlas" has the double spin box on its left
        // and its own combo box on its right, so a search by nearness alone could take the wrong
        // one.
        row->addWidget(new QLabel(QStringLiteral("Atlas")));
        row->addWidget(combo);
        outer->addLayout(row);
        combo->addItems({QStringLiteral("BA"), QStringLiteral("AAL")});
        outer->addWidget(check);
        outer->addWidget(new QPushButton(QStringLiteral("Starting filter")));
        outer->addWidget(report);
        // A QSpinBox goes no higher than 99 by default, and the value 230 used by the filling test
        // would not fit.
        grid->setRange(0, 1000);
    }
};

}  // namespace

TEST(DialogControlsTest, EditBoxesAreFoundBesideTheirLabels) {
    EnsureQtApplication();
    FieldsDialog d;
    // A null field means that nothing may be found. "Number of" is only the start of a label, so a
    // match needs the whole text, while the "&" in "Number of &Files" does not count.
    const struct {
        QString label;
        QWidget* field;
    } cases[] = {
        {"Number of Files", d.buddy},
        {"DTI mode choice: 0=BAMask, 1=AALMask,2=LocalBA;3=EurlaDist", d.form},
        {"Time points", d.grid},
        {"Cov Out ", d.box},
        {"Cov Out", d.box},  // trailing blanks are not needed
        {"Atlas", d.combo},
        {"Caption only", nullptr},
        {"Number of", nullptr},
    };
    for (const auto& test : cases)
        EXPECT_EQ(FindLabelledEditBox(d.dialog, test.label), test.field) << test.label.toStdString();
}

TEST(DialogControlsTest, AGroupBoxTitleNamesItsOneEditBox) {
    EnsureQtApplication();
    QDialog dialog;
    auto* regions = new QGroupBox(QStringLiteral("Choice of brain regions"), &dialog);
    auto* field = new QLineEdit(regions);
    // A box with two fields names neither; a box whose combo box has its own line edit names none.
    auto* two = new QGroupBox(QStringLiteral("Two fields"), &dialog);
    new QLineEdit(two);
    new QLineEdit(two);
    auto* choice = new QGroupBox(QStringLiteral("Only a choice"), &dialog);
    (new QComboBox(choice))->setEditable(true);
    // A label of the same text wins over the box's title.
    auto* labelled = new QGroupBox(QStringLiteral("Group one"), &dialog);
    // This field is the only one inside "Group one" and would be the answer by the title rule, if
    // the label with the same text did not come first.
    auto* inBox = new QLineEdit(labelled);
    auto* beside = new QLineEdit(&dialog);
    (new QLabel(QStringLiteral("Group one"), &dialog))->setBuddy(beside);

    EXPECT_EQ(field, FindLabelledEditBox(dialog, QStringLiteral("Choice of brain regions")));
    EXPECT_EQ(nullptr, FindLabelledEditBox(dialog, QStringLiteral("Two fields")));
    EXPECT_EQ(nullptr, FindLabelledEditBox(dialog, QStringLiteral("Only a choice")));
    EXPECT_EQ(beside, FindLabelledEditBox(dialog, QStringLiteral("Group one")));
    EXPECT_NE(inBox, beside);
}

TEST(DialogControlsTest, EditBoxesTakeTheirKindOfValue) {
    EnsureQtApplication();
    FieldsDialog d;
    EXPECT_TRUE(FillEditBox(*d.buddy, QStringLiteral("240")));
    EXPECT_EQ(d.buddy->text(), QStringLiteral("240"));
    // Blanks around the number are accepted: " 230 " gives 230.
    EXPECT_TRUE(FillEditBox(*d.grid, QStringLiteral(" 230 ")));
    EXPECT_EQ(d.grid->value(), 230);
    // Text that is no number is refused and the earlier 230 stays, so a failed fill changes
    // nothing.
    EXPECT_FALSE(FillEditBox(*d.grid, QStringLiteral("many")));
    EXPECT_EQ(d.grid->value(), 230);
    EXPECT_TRUE(FillEditBox(*d.box, QStringLiteral("0.5")));
    EXPECT_DOUBLE_EQ(d.box->value(), 0.5);
    EXPECT_TRUE(FillEditBox(*d.combo, QStringLiteral("AAL")));
    EXPECT_EQ(d.combo->currentIndex(), 1);
    // "Local" is not an item of the combo box, so the fill fails and the choice made before, index
    // 1, stands.
    EXPECT_FALSE(FillEditBox(*d.combo, QStringLiteral("Local")));
    EXPECT_EQ(d.combo->currentIndex(), 1);
    EXPECT_FALSE(FillEditBox(*d.check, QStringLiteral("1")));  // a check box is pressed, not filled
}

TEST(DialogControlsTest, ButtonsByTheirTextAndTheReportBox) {
    EnsureQtApplication();
    FieldsDialog d;
    QAbstractButton* start = FindButton(d.dialog, QStringLiteral("Starting filter"));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->text(), QStringLiteral("Starting filter"));
    // A check box is a QAbstractButton too, so the same search finds it, here with the "&" of
    // "&Motion" left out.
    EXPECT_EQ(FindButton(d.dialog, QStringLiteral("Motion")), d.check);
    // The start of a caption is not enough, just as with labels.
    EXPECT_EQ(FindButton(d.dialog, QStringLiteral("Start")), nullptr);
    // An empty report box gives an empty string, which differs from the nullopt of a dialog that
    // has no report box at all.
    EXPECT_EQ(ReportBoxText(d.dialog), std::optional<QString>(QString()));
    d.report->setPlainText(QStringLiteral("line 1\nline 2"));
    EXPECT_EQ(ReportBoxText(d.dialog), std::optional<QString>(QStringLiteral("line 1\nline 2")));
    QDialog empty;
    EXPECT_EQ(ReportBoxText(empty), std::nullopt);
    // A single "&" before a letter goes, "&&" becomes one "&", and an "&" at the very end, which
    // marks no letter, stays.
    EXPECT_EQ(WithoutMnemonics(QStringLiteral("Save &As... && more&")), QStringLiteral("Save As... & more&"));
}
