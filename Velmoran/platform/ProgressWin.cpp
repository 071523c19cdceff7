#include "platform/ProgressWin.h"

#include "platform/DialogTemplate.h"
#include "platform/UserPrompts.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QThread>

#include <algorithm>

CProgressWin::CProgressWin(QWidget* parent) : QDialog(parent) {
    setModal(false);
    setWindowTitle(QString());
    m_step = new QLabel(m_stepText, this);
    m_remainTime = new QLabel(m_remainTimeText, this);
    m_bar = new QProgressBar(this);
    m_bar->setTextVisible(false);
    for (QLabel* line : {m_step, m_remainTime}) line->setAlignment(Qt::AlignCenter);
    // Dialog 141: Times New Roman 20, 179 x 36 units; the two lines and the bar where it puts them.
    const DialogUnits units = ApplyTemplateFrame(*this, QStringLiteral("Times New Roman"), 20, 179, 36);
    m_step->setGeometry(units.Pixels({0, 0, 179, 10}));
    m_remainTime->setGeometry(units.Pixels({0, 12, 179, 10}));
    m_bar->setGeometry(units.Pixels({6, 30, 168, 6}));
}

namespace {

// A line too long for its label (the 20-point face holds about thirty characters) is cut at its
// end, so it reads from its start; the whole line stands in the label's tooltip.
void ShowFitting(QLabel& label, const QString& text) {
    const QString shown = QFontMetrics(label.font()).elidedText(text, Qt::ElideRight, label.width());
    label.setText(shown);
    label.setToolTip(shown == text ? QString() : text);
}

}  // namespace

template <class Call>
void CProgressWin::OnWindowThread(Call&& call) {
    if (QThread::currentThread() == thread())
        call();
    else
        QMetaObject::invokeMethod(this, std::forward<Call>(call), Qt::QueuedConnection);
}

void CProgressWin::SetProgressRange(int lo, int hi) {
    OnWindowThread([this, lo, hi] {
        m_bar->setRange(lo, hi);
        m_bar->setValue(lo);
        emit PositionSet(m_bar->value(), m_bar->minimum(), m_bar->maximum());
    });
}

void CProgressWin::SetProgressPos(int pos) {
    // A position outside the range stops at its nearer end, as a progress bar control does; the
    // widget itself would ignore it and leave the bar where it was.
    OnWindowThread([this, pos] {
        m_bar->setValue(std::clamp(pos, m_bar->minimum(), m_bar->maximum()));
        emit PositionSet(m_bar->value(), m_bar->minimum(), m_bar->maximum());
    });
}

void CProgressWin::SetProgressText(const QString& text) {
    OnWindowThread([this, text] {
        m_stepText = text;
        ShowFitting(*m_step, text);
        emit StepTextSet(text);
    });
}

void CProgressWin::SetRemainTimeText(const QString& text) {
    OnWindowThread([this, text] {
        m_remainTimeText = text;
        ShowFitting(*m_remainTime, text);
        emit RemainTimeTextSet(text);
    });
}

void CProgressWin::BeginJob(int lo, int hi, std::optional<int> firstPosition, const QString& stepText,
                            const QString& remainTimeText) {
    OnWindowThread([this] { emit JobBegun(); });
    SetProgressRange(lo, hi);
    if (firstPosition) SetProgressPos(*firstPosition);
    SetProgressText(stepText);
    SetRemainTimeText(remainTimeText);
}

QString CProgressWin::StepText() const { return m_stepText; }
QString CProgressWin::RemainTimeText() const { return m_remainTimeText; }

bool CProgressWin::ShowCentredOn(const QWidget& over, int& shownCount, UserPrompts& prompts) {
    if (m_keptHidden) return true;
    if (shownCount == 0) {
        winId();
        if (!testAttribute(Qt::WA_WState_Created)) {
            prompts.ShowMessage(QStringLiteral("Creating progress window is failure"));
            return false;
        }
        shownCount += 1;
    }
    // The window's centre on the client area's centre, in screen coordinates.
    const QPoint centre = over.mapToGlobal(over.rect().center());
    show();
    // The frame is known once the window shows: its centre goes on the client area's centre.
    const QRect frame = frameGeometry();
    move(centre - QPoint((frame.width() - 1) / 2, (frame.height() - 1) / 2));
    return true;
}
