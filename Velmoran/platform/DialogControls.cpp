#include "platform/DialogControls.h"

#include "platform/NumberBoxes.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>

namespace {

// The first widget of the dialog with that text: an exact match first, then a trimmed one.
template <class Widget, class TextOf>
Widget* FindByText(QWidget& dialog, const QString& wanted, TextOf textOf) {
    const QList<Widget*> widgets = dialog.findChildren<Widget*>();
    for (Widget* widget : widgets)
        if (WithoutMnemonics(textOf(widget)) == wanted) return widget;
    for (Widget* widget : widgets)
        if (WithoutMnemonics(textOf(widget)).trimmed() == wanted.trimmed()) return widget;
    return nullptr;
}

// The layout item of a widget anywhere under layout, with the layout holding it.
QLayout* LayoutHolding(QLayout* layout, QWidget* widget, int& index) {
    if (layout == nullptr) return nullptr;
    index = layout->indexOf(widget);
    if (index >= 0) return layout;
    for (int n = 0; n < layout->count(); ++n) {
        if (QLayout* inner = LayoutHolding(layout->itemAt(n)->layout(), widget, index)) return inner;
    }
    return nullptr;
}

QWidget* FieldBeside(QLabel* label) {
    if (label->buddy() != nullptr) return label->buddy();
    QWidget* parent = label->parentWidget();
    if (parent == nullptr) return nullptr;
    int index = -1;
    QLayout* layout = LayoutHolding(parent->layout(), label, index);
    if (layout == nullptr) return nullptr;
    if (auto* form = qobject_cast<QFormLayout*>(layout)) {
        int row = -1;
        QFormLayout::ItemRole role{};
        form->getWidgetPosition(label, &row, &role);
        if (row >= 0 && role == QFormLayout::LabelRole)
            if (QLayoutItem* field = form->itemAt(row, QFormLayout::FieldRole)) return field->widget();
        return nullptr;
    }
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        if (QLayoutItem* right = grid->itemAtPosition(row, column + columnSpan)) return right->widget();
        return nullptr;
    }
    if (qobject_cast<QBoxLayout*>(layout) != nullptr && index + 1 < layout->count())
        return layout->itemAt(index + 1)->widget();
    return nullptr;
}

// The one edit box inside a group box (line, spin or text box; a combo box's own line edit does not
// count); null when it holds none or several.
QWidget* OnlyEditBoxIn(QGroupBox& box) {
    QWidget* found = nullptr;
    for (QWidget* widget : box.findChildren<QWidget*>()) {
        const bool part = qobject_cast<QComboBox*>(widget->parentWidget()) != nullptr ||
                          qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) != nullptr;
        const bool edit = qobject_cast<QLineEdit*>(widget) != nullptr || qobject_cast<QAbstractSpinBox*>(widget) != nullptr ||
                          qobject_cast<QPlainTextEdit*>(widget) != nullptr || qobject_cast<QTextEdit*>(widget) != nullptr;
        if (!edit || part) continue;
        if (found != nullptr) return nullptr;
        found = widget;
    }
    return found;
}

}  // namespace

QString WithoutMnemonics(const QString& text) {
    QString plain;
    plain.reserve(text.size());
    for (qsizetype n = 0; n < text.size(); ++n) {
        if (text[n] == u'&' && n + 1 < text.size()) ++n;  // "&x" -> "x", "&&" -> "&"
        plain.append(text[n]);
    }
    return plain;
}

QWidget* FindLabelledEditBox(QWidget& dialog, const QString& label) {
    // Labels that name no field (a caption or a note) are passed over for a later one of that text.
    for (QLabel* candidate : dialog.findChildren<QLabel*>()) {
        if (WithoutMnemonics(candidate->text()) != label) continue;
        if (QWidget* field = FieldBeside(candidate)) return field;
    }
    for (QLabel* candidate : dialog.findChildren<QLabel*>()) {
        if (WithoutMnemonics(candidate->text()).trimmed() != label.trimmed()) continue;
        if (QWidget* field = FieldBeside(candidate)) return field;
    }
    // A box that no label on the screen names, by its accessible name.
    for (QWidget* candidate : dialog.findChildren<QWidget*>()) {
        const QString name = candidate->accessibleName().trimmed();
        if (name.isEmpty() || name != label.trimmed()) continue;
        const bool editBox = qobject_cast<QLineEdit*>(candidate) != nullptr ||
                             qobject_cast<QComboBox*>(candidate) != nullptr ||
                             qobject_cast<QAbstractSpinBox*>(candidate) != nullptr ||
                             qobject_cast<QPlainTextEdit*>(candidate) != nullptr ||
                             qobject_cast<QTextEdit*>(candidate) != nullptr;
        if (editBox) return candidate;
    }
    // A group box whose title names the one edit box it holds.
    for (QGroupBox* box : dialog.findChildren<QGroupBox*>()) {
        if (WithoutMnemonics(box->title()).trimmed() != label.trimmed()) continue;
        if (QWidget* field = OnlyEditBoxIn(*box)) return field;
    }
    return nullptr;
}

bool FillEditBox(QWidget& editBox, const QString& value) {
    if (auto* line = qobject_cast<QLineEdit*>(&editBox)) {
        // A box that takes a number keeps its text when given something else, as a person's typing
        // would be refused when the dialog reads it.
        if (const std::optional<NumberKind> kind = NumberBoxKind(*line); kind && !IsNumberText(value, *kind))
            return false;
        line->setText(value);
        return true;
    }
    if (auto* spin = qobject_cast<QSpinBox*>(&editBox)) {
        bool ok = false;
        const int number = value.trimmed().toInt(&ok);
        if (ok) spin->setValue(number);
        return ok;
    }
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(&editBox)) {
        bool ok = false;
        const double number = value.trimmed().toDouble(&ok);
        if (ok) spin->setValue(number);
        return ok;
    }
    if (auto* text = qobject_cast<QPlainTextEdit*>(&editBox)) {
        text->setPlainText(value);
        return true;
    }
    if (auto* text = qobject_cast<QTextEdit*>(&editBox)) {
        text->setPlainText(value);
        return true;
    }
    if (auto* combo = qobject_cast<QComboBox*>(&editBox)) {
        if (combo->isEditable()) {
            combo->setEditText(value);
            return true;
        }
        const int item = combo->findText(value);
        if (item >= 0) combo->setCurrentIndex(item);
        return item >= 0;
    }
    return false;
}

QAbstractButton* FindButton(QWidget& dialog, const QString& text) {
    return FindByText<QAbstractButton>(dialog, text, [](QAbstractButton* button) { return button->text(); });
}

std::optional<QString> ReportBoxText(QWidget& dialog) {
    // The first multi-line box in creation order, of either kind.
    for (QWidget* widget : dialog.findChildren<QWidget*>()) {
        if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) return plain->toPlainText();
        if (auto* rich = qobject_cast<QTextEdit*>(widget)) return rich->toPlainText();
    }
    return std::nullopt;
}
