#pragma once
// ConsoleProgress: prints what the progress window shows, so a batch run from a terminal shows its
// progress there: the step line and the remaining-time line when they change ("step: <text>",
// "remaining: <text>"), and the bar's position as a whole percentage of its range when that
// changes ("progress: 40 %"). The remaining-time line counts down every second while a job runs;
// it is printed at most once every 10 seconds, but a line held back is never lost: it is printed
// before the next step line, when the bar reaches the top of its range and when the last job has
// ended, so a run's last line (its "... has been completed") always reaches the terminal. Each job
// prints its own lines: when a job begins, the lines of the one before no longer count as
// printed (a second job's "running" line is no repeat of the first's), and an empty line (a job
// without one) prints nothing.

#include "platform/ConsolePrompts.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class CProgressWin;
class JobTracker;

class ConsoleProgress : public QObject {
    Q_OBJECT
public:
    // clockMilliseconds: a steady clock (tests pass their own).
    explicit ConsoleProgress(CProgressWin& window, std::function<void(const QString&)> print = PrintConsoleLine,
                             std::function<int64_t()> clockMilliseconds = {});

    void OnStepText(const QString& text);
    void OnRemainTimeText(const QString& text);
    void OnPosition(int position, int lo, int hi);
    // A job begins: what is held back is printed, and nothing counts as printed any more.
    void OnJobBegun();
    // Prints the remaining-time line held back, if any.
    void Flush();
    // Flushes whenever the last of the tracker's jobs has ended.
    void FlushWhenIdle(JobTracker& jobs);

    static constexpr int64_t kRemainTimeInterval = 10000;  // milliseconds between remaining-time lines

private:
    std::function<void(const QString&)> m_print;
    std::function<int64_t()> m_clock;
    QString m_step;
    QString m_remainTime;         // the last remaining-time line printed
    std::optional<QString> m_heldBack;  // a later one not printed yet
    std::optional<int64_t> m_remainTimePrintedAt;
    std::optional<int> m_percent;
};
