#include "platform/ConsoleProgress.h"

#include "platform/ProgressWin.h"

#include <chrono>
#include <utility>

ConsoleProgress::ConsoleProgress(CProgressWin& window, std::function<void(const QString&)> print,
                                 std::function<int64_t()> clockMilliseconds)
    : QObject(&window), m_print(std::move(print)), m_clock(std::move(clockMilliseconds)) {
    if (!m_clock) {
        m_clock = [] {
            using namespace std::chrono;
            return static_cast<int64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
        };
    }
    connect(&window, &CProgressWin::StepTextSet, this, &ConsoleProgress::OnStepText);
    connect(&window, &CProgressWin::RemainTimeTextSet, this, &ConsoleProgress::OnRemainTimeText);
    connect(&window, &CProgressWin::PositionSet, this, &ConsoleProgress::OnPosition);
}

void ConsoleProgress::OnStepText(const QString& text) {
    if (text == m_step) return;
    m_step = text;
    m_print(QStringLiteral("step: ") + text);
}

void ConsoleProgress::OnRemainTimeText(const QString& text) {
    if (text == m_remainTime) return;
    const int64_t now = m_clock();
    if (m_remainTimePrintedAt && now - *m_remainTimePrintedAt < kRemainTimeInterval) return;
    m_remainTime = text;
    m_remainTimePrintedAt = now;
    m_print(QStringLiteral("remaining: ") + text);
}

void ConsoleProgress::OnPosition(int position, int lo, int hi) {
    if (hi <= lo) return;  // an empty range shows no position
    const int percent = static_cast<int>((static_cast<int64_t>(position) - lo) * 100 / (static_cast<int64_t>(hi) - lo));
    if (m_percent == percent) return;
    m_percent = percent;
    m_print(QStringLiteral("progress: %1 %").arg(percent));
}
