#pragma once
// NumberBoxes: the edit boxes that take a number, and their data exchange as a Windows dialog's
// validation does it. A box is marked once when its dialog is built; reading it then either gives
// the number or shows "Please enter a number." ("Please enter an integer.") with the box focused
// and its text selected, so the person sees which field to mend. The command runner's `--set`
// refuses text that such a box would not take (FillEditBox in DialogControls.h).
//
// Text that is a number: optional blanks around a decimal number in the C locale ("0.01", "-3",
// "2e-3"); "nan", "inf" and an empty box are not numbers. An integer box takes whole numbers only.

#include <QString>

#include <optional>

class QLineEdit;
class QWidget;
class UserPrompts;

enum class NumberKind { Real, Integer };

// Marks `box` as taking numbers of that kind.
void MarkNumberBox(QLineEdit& box, NumberKind kind);
// The kind of number `box` takes; none for a box that takes any text.
std::optional<NumberKind> NumberBoxKind(const QWidget& box);
// Whether `text` is a number of that kind.
bool IsNumberText(const QString& text, NumberKind kind);

// The box's number; none after the message was shown and the box focused.
std::optional<float> ExchangeFloat(QLineEdit& box, UserPrompts& prompts);
std::optional<int> ExchangeInt(QLineEdit& box, UserPrompts& prompts);

// Refuses the setting (UserPrompts::RefuseSetting) with `message` and puts the focus on `box` with its
// text selected: a value the dialog refuses, before any file is read.
void RefuseBoxValue(QLineEdit& box, UserPrompts& prompts, const QString& message);

inline const QString kEnterNumber = QStringLiteral("Please enter a number.");
inline const QString kEnterInteger = QStringLiteral("Please enter an integer.");
