#pragma once
// DialogControls: a dialog's controls found the way a person finds them, by the text on the
// screen: the edit box beside a label, the button with a caption, the report box. The command
// runner fills and presses them (`--set LABEL=VALUE`, `--press TEXT`).
//
// Texts are compared without their mnemonic marks ("&Run" is "Run"), exactly first and then with
// blanks trimmed at both ends (labels such as "Cov Out " keep their trailing blank).

#include <QString>

#include <optional>

class QAbstractButton;
class QWidget;

// The edit box of the label with that text: the label's buddy, else the field of the label's row
// in a form layout, else the cell right of it in a grid layout, else the next widget in the
// label's box layout; failing a label, the edit box whose accessible name is that text (a box the
// template gives no label), then the one edit box of the group box with that title. Null when there
// is none.
QWidget* FindLabelledEditBox(QWidget& dialog, const QString& label);

// Puts value into an edit box (line edit, spin box, text box, combo box). False when the widget is
// of none of these kinds, or value is not a number for a spin box or a number box (NumberBoxes.h),
// or not an item of a fixed combo box; the box then keeps its text.
bool FillEditBox(QWidget& editBox, const QString& value);

// The button (push, radio, check or tool button) with that text; null when there is none.
QAbstractButton* FindButton(QWidget& dialog, const QString& text);

// The text of the dialog's report box (its first multi-line text box); none when it has none.
std::optional<QString> ReportBoxText(QWidget& dialog);

// "Save &As..." -> "Save As...", "&&" -> "&".
QString WithoutMnemonics(const QString& text);
