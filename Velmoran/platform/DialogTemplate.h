#pragma once
// DialogTemplate: a dialog laid out as its template lays it out, in dialog units of the template's
// font. A horizontal unit is a quarter of the font's average character width (the 52 letters'
// width / 26, rounded half up, halved), a vertical unit an eighth of its line height, and each edge
// of a place in units becomes pixels rounded to the nearest, as the platform's dialog manager maps
// a dialog rectangle.
//
// A template names a Windows face; the dialog is drawn with that face's metric-compatible
// substitute from Debian's fonts-liberation (Times New Roman -> Liberation Serif, Arial and the
// sans dialog faces -> Liberation Sans, Courier New -> Liberation Mono), so every caption takes
// the room the template gave it. Installed by scripts/install-packages.sh.
//
// Dialogs laid out by Qt layouts instead keep their caption whole with KeepCaptionWhole: a window
// manager cuts a title wider than its window ("Band pas… ter Dialog").

#include <QFont>
#include <QRect>
#include <QString>

class QAbstractButton;
class QGroupBox;
class QPushButton;
class QWidget;

// A place in dialog units.
struct DialogRect {
    int x, y, width, height;
};

// The font a template names, as the substitute face of the same point size.
QFont TemplateFont(const QString& face, int pointSize);
// The substitute of a Windows face; other faces stay as they are.
QString SubstituteFace(const QString& face);

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    QRect Pixels(const DialogRect& r) const;
    int BaseX() const { return m_baseX; }
    int BaseY() const { return m_baseY; }

private:
    int m_baseX = 8;
    int m_baseY = 16;
};

// Gives `dialog` the template's font (its substitute) and its fixed client size of `width` x
// `height` units; the units to place its controls with.
DialogUnits ApplyTemplateFrame(QWidget& dialog, const QString& face, int pointSize, int width, int height);

// A group box of a template, drawn as the dialog manager draws one: the frame's top line runs
// through the middle of the title, so the controls the template places a few units below the box's
// top stand inside the frame. Placed at `place` in `parent`.
QGroupBox* MakeTemplateGroupBox(const QString& title, QWidget& parent, const QRect& place);
// A push button of a template whose caption wraps onto more lines when one is too narrow, as a
// multi-line button does. Placed at `place` in `parent`.
QPushButton* MakeMultiLineButton(const QString& text, QWidget& parent, const QRect& place);
// Whether `button` wraps its caption (MakeMultiLineButton).
bool IsMultiLineButton(const QAbstractButton& button);

// Where a group box (a template's or a styled one) draws its frame and its title, in the box's own
// coordinates: controls framed by the box stand inside the frame and off the title.
QRect GroupBoxFrameRect(const QGroupBox& box);
QRect GroupBoxTitleRect(const QGroupBox& box);

// The width a window needs for its caption to stand whole in a title bar: the title in the bold
// application font, beside room for the window's icon and three title buttons.
int CaptionWidth(const QWidget& window);
// Raises the window's minimum width to CaptionWidth.
void KeepCaptionWhole(QWidget& window);
