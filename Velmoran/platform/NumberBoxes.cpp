/*
 * Turns an edit box's text into a number or a refusal. IsNumberText and the two Exchange functions
 * share the same parsers, so they agree on which texts are numbers. The kind stored by
 * MarkNumberBox is not consulted by ExchangeFloat or ExchangeInt: the caller must pick the one
 * that fits the box.
 */
#include "platform/NumberBoxes.h"

#include "platform/UserPrompts.h"

#include <QLineEdit>
#include <QVariant>

#include <cmath>
#include <limits>

namespace {

// The widget property that carries a box's kind: "real" or "integer".
constexpr char kNumberKindProperty[] = "velmoranNumberKind";

// The range test keeps the later cast to float in ExchangeFloat defined: "1e39" is a finite double
// but beyond a float's roughly 3.4e38, so it gives none.
std::optional<double> ParseReal(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // A float box holds what a float holds: a larger magnitude is no number it can keep.
    if (!ok || !std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) return std::nullopt;
    return value;
}

// "3.0", "1e3" and "2147483648" (one past the largest 32-bit int) all fail in toInt and give none.
std::optional<int> ParseInteger(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return value;
}

}  // namespace

void MarkNumberBox(QLineEdit& box, NumberKind kind) {
    box.setProperty(kNumberKindProperty, kind == NumberKind::Integer ? QStringLiteral("integer") : QStringLiteral("real"));
}

// An unmarked box has no such property, which reads as an empty string and matches neither kind.
std::optional<NumberKind> NumberBoxKind(const QWidget& box) {
    const QString kind = box.property(kNumberKindProperty).toString();
    if (kind == QStringLiteral("integer")) return NumberKind::Integer;
    if (kind == QStringLiteral("real")) return NumberKind::Real;
    return std::nullopt;
}

bool IsNumberText(const QString& text, NumberKind kind) {
    return kind == NumberKind::Integer ? ParseInteger(text).has_value() : ParseReal(text).has_value();
}

void RefuseBoxValue(QLineEdit& box, UserPrompts& prompts, const QString& message) {
    prompts.RefuseSetting(message);
    box.setFocus();
    box.selectAll();
}

std::optional<float> ExchangeFloat(QLineEdit& box, UserPrompts& prompts) {
    const std::optional<double> value = ParseReal(box.text());
    if (!value) {
        RefuseBoxValue(box, prompts, kEnterNumber);
        return std::nullopt;
    }
    return static_cast<float>(*value);
}

std::optional<int> ExchangeInt(QLineEdit& box, UserPrompts& prompts) {
    const std::optional<int> value = ParseInteger(box.text());
    if (!value) RefuseBoxValue(box, prompts, kEnterInteger);
    return value;
}
