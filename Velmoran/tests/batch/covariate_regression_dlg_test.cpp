// The covariate regression dialog's "Number of Files": a count no run can use is refused before the
// run, naming the field; text that is no integer is told as any integer box tells it.
#include "batch/CovariateRegressionDlg.h"
#include "platform/DialogControls.h"
#include "test_support.h"

#include <QLineEdit>

#include <gtest/gtest.h>

TEST(CovariateRegressionDlgTest, NumberOfFilesBelowOneIsRefusedNamingTheField) {
    EnsureQtApplication();
    CcovariateRegressionDlg dialog;
    auto* field = qobject_cast<QLineEdit*>(FindLabelledEditBox(dialog, QStringLiteral("Number of Files")));
    ASSERT_NE(field, nullptr);
    struct Case {
        const char* typed;
        int read;            // -1: none
        const char* says;    // the message's beginning, or empty
    };
    for (const Case& c : {Case{"240", 240, ""}, Case{"5", 5, ""}, Case{"1", 1, ""},
                          Case{"0", -1, "Number of Files: 0 is no number of volumes"},
                          Case{"-3", -1, "Number of Files: -3 is no number of volumes"},
                          Case{"abc", -1, "Please enter an integer."}}) {
        field->setText(QString::fromUtf8(c.typed));
        ScriptedPrompts prompts;
        const std::optional<int> read = dialog.ReadNumberOfFiles(prompts);
        EXPECT_EQ(c.read, read.value_or(-1)) << c.typed;
        if (*c.says == '\0') {
            EXPECT_TRUE(prompts.messages.isEmpty()) << c.typed;
        } else {
            ASSERT_EQ(1, prompts.messages.size()) << c.typed;
            EXPECT_TRUE(prompts.messages[0].startsWith(QString::fromUtf8(c.says))) << prompts.messages[0].toStdString();
        }
    }
}
