/*
 * Turns the progress window's signals into printed lines, remembering the last step, remaining
 * time and percentage so that a repeat prints nothing. Remaining-time text that comes too soon
 * waits in m_heldBack, where a newer text replaces it. Flush empties that slot; a new step, a new
 * job and the end of the range call it first, so the waiting line keeps its place in the output.
 */
#include "platform/ConsoleProgress.h"

#include "platform/JobTracker.h"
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
    connect(&window, &CProgressWin::JobBegun, this, &ConsoleProgress::OnJobBegun);
}

void ConsoleProgress::OnJobBegun() {
    // Flushed before the resets: Flush stores its text and time, which after them would hold back
    // the new job's first line for up to 10 seconds.
    Flush();
    m_step.clear();
    m_remainTime.clear();
    m_remainTimePrintedAt.reset();
    m_percent.reset();
}

void ConsoleProgress::OnStepText(const QString& text) {
    if (text == m_step) return;
    Flush();
    m_step = text;
    if (!text.isEmpty()) m_print(QStringLiteral("step: ") + text);
}

void ConsoleProgress::OnRemainTimeText(const QString& text) {
    if (text == m_remainTime) {
        // The window is back at the text last printed, so a different one still waiting is out of
        // date.
        m_heldBack.reset();
        return;
    }
    if (text.isEmpty()) {  // a job without the line: nothing to print, and no wait for the next one
        Flush();
        m_remainTime.clear();
        m_remainTimePrintedAt.reset();
        return;
    }
    const int64_t now = m_clock();
    // After a line printed at 5000, a text at 14999 is held back and one at 15000 is printed.
    if (m_remainTimePrintedAt && now - *m_remainTimePrintedAt < kRemainTimeInterval) {
        m_heldBack = text;
        return;
    }
    m_heldBack.reset();
    m_remainTime = text;
    m_remainTimePrintedAt = now;
    m_print(QStringLiteral("remaining: ") + text);
}

void ConsoleProgress::Flush() {
    if (!m_heldBack) return;
    const QString text = *std::exchange(m_heldBack, std::nullopt);
    if (text == m_remainTime) return;
    m_remainTime = text;
    m_remainTimePrintedAt = m_clock();
    m_print(QStringLiteral("remaining: ") + text);
}

void ConsoleProgress::FlushWhenIdle(JobTracker& jobs) {
    connect(&jobs, &JobTracker::BecameIdle, this, &ConsoleProgress::Flush);
}

void ConsoleProgress::OnPosition(int position, int lo, int hi) {
    if (hi <= lo) return;  // an empty range shows no position
    if (position >= hi) Flush();  // the work's last line comes before its end
    // Integer division drops the fraction: position 2 in the range 0 to 3 gives 200 / 3 = 66. The
    // 64-bit operands keep the product and the range from overflowing an int.
    const int percent = static_cast<int>((static_cast<int64_t>(position) - lo) * 100 / (static_cast<int64_t>(hi) - lo));
    if (m_percent == percent) return;
    m_percent = percent;
    m_print(QStringLiteral("progress: %1 %").arg(percent));
}
