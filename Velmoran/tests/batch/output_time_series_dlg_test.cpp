// The "Output time series dialog" as a person fills it: its fields become the batch's settings, and
// a coordinate that is no number or no voxel index is refused with its field focused.
#include "batch/OutputTimeSeriesDlg.h"
#include "platform/DialogControls.h"
#include "test_support.h"

#include <QAbstractButton>
#include <QLineEdit>

#include <gtest/gtest.h>

// The tests fill the dialog's controls, found by their labels, and call ReadSettings, which yields
// either the settings or an empty optional with a message left in ScriptedPrompts. ReadSettings
// judges the coordinates alone; whether the prefixes allow a run is a separate question for
// OutputSeriesSettingsProblem, so an untouched dialog reads successfully and still cannot run.
TEST(OutputTimeSeriesDlgTest, FieldsAndModeBecomeTheSettings) {
    EnsureQtApplication();
    ScriptedPrompts prompts;
    COutputTimeSeriesDlg dialog;
    const std::optional<OutputSeriesSettings> defaults = dialog.ReadSettings(prompts);
    ASSERT_TRUE(defaults.has_value());
    EXPECT_EQ(defaults->mode, 4) << "4D NIm is checked at the start";
    EXPECT_EQ(defaults->x, 0.0f);
    EXPECT_TRUE(defaults->seriesPrefix.empty());
    EXPECT_FALSE(OutputSeriesSettingsProblem(*defaults).isEmpty()) << "empty prefixes cannot run";

    struct Field {
        const char* label;
        const char* value;
    };
    for (const Field& f : {Field{"X", "12.75"}, Field{"Y", "3"}, Field{"Z", "0.5"}, Field{"FPre", "swr"},
                           Field{"MPre", "Brain"}}) {
        QWidget* edit = FindLabelledEditBox(dialog, QString::fromUtf8(f.label));
        ASSERT_NE(edit, nullptr) << f.label;
        ASSERT_TRUE(FillEditBox(*edit, QString::fromUtf8(f.value))) << f.label;
    }
    // A coordinate box keeps its number when given text that is none.
    QWidget* z = FindLabelledEditBox(dialog, QStringLiteral("Z"));
    EXPECT_FALSE(FillEditBox(*z, QStringLiteral("not a number")));
    QAbstractButton* threeD = FindButton(dialog, QStringLiteral("3D NIm"));
    ASSERT_NE(threeD, nullptr);
    threeD->click();
    const std::optional<OutputSeriesSettings> typed = dialog.ReadSettings(prompts);
    ASSERT_TRUE(typed.has_value());
    EXPECT_TRUE(prompts.messages.isEmpty());
    EXPECT_EQ(typed->x, 12.75f) << "coordinates as typed, not rounded";
    EXPECT_EQ(typed->y, 3.0f);
    // Still the 0.5 from the loop, which shows that the refused fill left the box alone.
    EXPECT_EQ(typed->z, 0.5f);
    EXPECT_EQ(typed->mode, 3);
    EXPECT_EQ(typed->seriesPrefix, "swr");
    EXPECT_EQ(typed->maskPrefix, "Brain");
    EXPECT_TRUE(OutputSeriesSettingsProblem(*typed).isEmpty());
    // The heading drops the fraction where the settings keep it: 12.75 gives 12, where rounding
    // would give 13, and 0.5 gives 0.
    EXPECT_EQ("Voxel series at (12, 3, 0)", VoxelSeriesHeading(*typed)) << "the voxel the library takes";
    OutputSeriesSettings far = *typed;
    // 1e20 is beyond the range of int, so a plain cast would be undefined; the heading has to
    // print such a value as a float.
    far.x = 1e20f;  // no voxel of any image; still named in the message that skips the subject
    EXPECT_EQ("Voxel series at (1e+20, 3, 0)", VoxelSeriesHeading(far));

    int presses = 0;
    dialog.onOutputSeries = [&presses] { ++presses; };
    QAbstractButton* output = FindButton(dialog, QStringLiteral("Output Series"));
    ASSERT_NE(output, nullptr);
    // click() calls the handler before it returns, so the count can be checked without running an
    // event loop.
    output->click();
    EXPECT_EQ(presses, 1);
}

TEST(OutputTimeSeriesDlgTest, ACoordinateThatIsNoVoxelIndexIsRefusedWithItsFieldFocused) {
    EnsureQtApplication();
    struct Case {
        const char* label;
        const char* typed;
        const char* message;
    };
    // -0.5 would truncate to voxel 0, so the sign has to be tested on the number as typed.
    for (const Case& c : {Case{"X", "abc", "Please enter a number."}, Case{"Y", "-3", "Y must be a voxel index, 0 or more; it is -3."},
                          Case{"Z", "-0.5", "Z must be a voxel index, 0 or more; it is -0.5."},
                          Case{"Z", "", "Please enter a number."}}) {
        // A new dialog and prompts for each case keep earlier messages and focus out of the checks
        // below.
        ScriptedPrompts prompts;
        COutputTimeSeriesDlg dialog;
        auto* field = qobject_cast<QLineEdit*>(FindLabelledEditBox(dialog, QString::fromUtf8(c.label)));
        ASSERT_NE(nullptr, field) << c.label;
        // setText goes past the refusal FillEditBox gives, so the bad text reaches ReadSettings.
        field->setText(QString::fromUtf8(c.typed));
        EXPECT_FALSE(dialog.ReadSettings(prompts).has_value()) << c.typed;
        // Comparing the whole list also proves that one message was shown, not several.
        EXPECT_EQ(QStringList{QString::fromUtf8(c.message)}, prompts.messages) << c.typed;
        // focusWidget() reports the child last given focus even when the window is not active.
        EXPECT_EQ(field, dialog.focusWidget()) << c.typed;
    }
}
