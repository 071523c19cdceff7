// The "Output time series dialog" as a person fills it: its fields become the batch's settings.
#include "batch/OutputTimeSeriesDlg.h"
#include "platform/DialogControls.h"
#include "test_support.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

TEST(OutputTimeSeriesDlgTest, FieldsAndModeBecomeTheSettings) {
    EnsureQtApplication();
    COutputTimeSeriesDlg dialog;
    OutputSeriesSettings defaults = dialog.Settings();
    EXPECT_EQ(defaults.mode, 4) << "4D NIm is checked at the start";
    EXPECT_EQ(defaults.x, 0.0f);
    EXPECT_TRUE(defaults.seriesPrefix.empty());
    EXPECT_FALSE(OutputSeriesSettingsProblem(defaults).isEmpty()) << "empty prefixes cannot run";

    struct Field {
        const char* label;
        const char* value;
    };
    for (const Field& f : {Field{"X", "12.75"}, Field{"Y", "-3"}, Field{"Z", "not a number"}, Field{"FPre", "swr"},
                           Field{"MPre", "Brain"}}) {
        QWidget* edit = FindLabelledEditBox(dialog, QString::fromUtf8(f.label));
        ASSERT_NE(edit, nullptr) << f.label;
        ASSERT_TRUE(FillEditBox(*edit, QString::fromUtf8(f.value))) << f.label;
    }
    QAbstractButton* threeD = FindButton(dialog, QStringLiteral("3D NIm"));
    ASSERT_NE(threeD, nullptr);
    threeD->click();
    const OutputSeriesSettings typed = dialog.Settings();
    EXPECT_EQ(typed.x, 12.75f) << "coordinates as typed, not rounded";
    EXPECT_EQ(typed.y, -3.0f);
    EXPECT_EQ(typed.z, 0.0f);
    EXPECT_EQ(typed.mode, 3);
    EXPECT_EQ(typed.seriesPrefix, "swr");
    EXPECT_EQ(typed.maskPrefix, "Brain");
    EXPECT_TRUE(OutputSeriesSettingsProblem(typed).isEmpty());

    int presses = 0;
    dialog.onOutputSeries = [&presses] { ++presses; };
    QAbstractButton* output = FindButton(dialog, QStringLiteral("Output Series"));
    ASSERT_NE(output, nullptr);
    output->click();
    EXPECT_EQ(presses, 1);
}
