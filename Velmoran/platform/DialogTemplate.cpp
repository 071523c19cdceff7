#include "platform/DialogTemplate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QWidget>

#include <algorithm>

namespace {

// MulDiv of positive values: a * b / c rounded to the nearest.
int Scale(int a, int b, int c) { return (a * b + c / 2) / c; }

}  // namespace

QString SubstituteFace(const QString& face) {
    static const struct {
        const char* windowsFace;
        const char* substitute;
    } kSubstitutes[] = {
        {"Times New Roman", "Liberation Serif"},   {"Arial", "Liberation Sans"},
        {"Microsoft Sans Serif", "Liberation Sans"}, {"MS Sans Serif", "Liberation Sans"},
        {"MS Shell Dlg", "Liberation Sans"},       {"MS Shell Dlg 2", "Liberation Sans"},
        {"Courier New", "Liberation Mono"},
    };
    for (const auto& s : kSubstitutes)
        if (face.compare(QLatin1String(s.windowsFace), Qt::CaseInsensitive) == 0) return QString::fromLatin1(s.substitute);
    return face;
}

QFont TemplateFont(const QString& face, int pointSize) {
    QFont font(SubstituteFace(face), pointSize);
    // Without fonts-liberation the face named by the template is the next best.
    font.setFamilies({SubstituteFace(face), face});
    return font;
}

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_baseX = (letters / 26 + 1) / 2;
    m_baseY = metrics.height();
}

QRect DialogUnits::Pixels(const DialogRect& r) const {
    // Edges are mapped, not sizes, so controls whose edges meet in units meet in pixels.
    const int left = Scale(r.x, m_baseX, 4), right = Scale(r.x + r.width, m_baseX, 4);
    const int top = Scale(r.y, m_baseY, 8), bottom = Scale(r.y + r.height, m_baseY, 8);
    return QRect(left, top, right - left, bottom - top);
}

DialogUnits ApplyTemplateFrame(QWidget& dialog, const QString& face, int pointSize, int width, int height) {
    dialog.setFont(TemplateFont(face, pointSize));
    const DialogUnits units(dialog.font());
    dialog.setFixedSize(units.Pixels({0, 0, width, height}).size());
    return units;
}

int CaptionWidth(const QWidget& window) {
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    // Window managers give the icon and each of the three buttons about two lines of the title's
    // font, with padding between them (openbox cut "Band pass filter Dialog" at four lines).
    return metrics.horizontalAdvance(window.windowTitle()) + 8 * metrics.height();
}

void KeepCaptionWhole(QWidget& window) { window.setMinimumWidth(std::max(window.minimumWidth(), CaptionWidth(window))); }
