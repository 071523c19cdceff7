#include "platform/DialogTemplate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>
#include <qdrawutil.h>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QWidget>

#include <algorithm>

namespace {

// MulDiv of positive values: a * b / c rounded to the nearest.
int Scale(int a, int b, int c) { return (a * b + c / 2) / c; }

class TemplateGroupBox : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

    QRect FrameRect() const { return rect().adjusted(0, fontMetrics().height() / 2, 0, 0); }
    QRect TitleRect() const {
        if (title().isEmpty()) return QRect();  // an untitled frame's top line runs unbroken
        const QFontMetrics metrics = fontMetrics();
        // Half a character in from the frame's left edge, with two pixels of room each side.
        const int left = metrics.averageCharWidth() / 2;
        const int width = metrics.horizontalAdvance(title()) + 4;
        return QRect(left, 0, std::min(width, rect().width() - left), metrics.height());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // An etched line, as a dialog's group box frame is drawn (a style's group box frame keeps
        // its own room for a title above it).
        qDrawShadeRect(&painter, FrameRect(), palette(), true, 1);
        // The title stands on the frame's top line, which is cleared behind it.
        const QRect titleRect = TitleRect();
        if (titleRect.isEmpty()) return;
        painter.fillRect(titleRect, palette().window());
        style()->drawItemText(&painter, titleRect, Qt::AlignCenter, palette(), isEnabled(), title(),
                              QPalette::WindowText);
    }
};

class MultiLineButton : public QPushButton {
public:
    using QPushButton::QPushButton;

    // The room the caption has: the button less the style's frame.
    QRect TextRoom() const {
        QStyleOptionButton option;
        initStyleOption(&option);
        return style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QString text = option.text;
        option.text.clear();
        style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
        style()->drawItemText(&painter, TextRoom(), Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic,
                              palette(), isEnabled(), text, QPalette::ButtonText);
    }
};

QStyleOptionGroupBox StyledGroupBoxOption(const QGroupBox& box) {
    QStyleOptionGroupBox option;
    option.initFrom(&box);
    option.text = box.title();
    option.lineWidth = 1;
    option.textAlignment = box.alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (box.isCheckable()) option.subControls |= QStyle::SC_GroupBoxCheckBox;
    if (box.isFlat()) option.features |= QStyleOptionFrame::Flat;
    return option;
}

}  // namespace

QPushButton* MakeMultiLineButton(const QString& text, QWidget& parent, const QRect& place) {
    auto* button = new MultiLineButton(text, &parent);
    button->setGeometry(place);
    button->setAutoDefault(false);
    return button;
}

bool IsMultiLineButton(const QAbstractButton& button) { return dynamic_cast<const MultiLineButton*>(&button) != nullptr; }

QGroupBox* MakeTemplateGroupBox(const QString& title, QWidget& parent, const QRect& place) {
    auto* box = new TemplateGroupBox(title, &parent);
    box->setGeometry(place);
    return box;
}

QRect GroupBoxFrameRect(const QGroupBox& box) {
    if (const auto* own = dynamic_cast<const TemplateGroupBox*>(&box)) return own->FrameRect();
    const QStyleOptionGroupBox option = StyledGroupBoxOption(box);
    return box.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, &box);
}

QRect GroupBoxTitleRect(const QGroupBox& box) {
    if (const auto* own = dynamic_cast<const TemplateGroupBox*>(&box)) return own->TitleRect();
    const QStyleOptionGroupBox option = StyledGroupBoxOption(box);
    return box.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &box);
}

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
