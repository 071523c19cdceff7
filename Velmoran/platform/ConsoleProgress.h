#pragma once
// ConsoleProgress: prints what the progress window shows, so a batch run from a terminal shows its
// progress there: the step line and the remaining-time line when they change ("step: <text>",
// "remaining: <text>"), and the bar's position as a whole percentage of its range when that
// changes ("progress: 40 %"). The remaining-time line counts down every second while a job runs;
// it is printed at most once every 10 seconds.

#include "platform/ConsolePrompts.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class CProgressWin;

class ConsoleProgress : public QObject {
    Q_OBJECT
public:
    // clockMilliseconds: a steady clock (tests pass their own).
    explicit ConsoleProgress(CProgressWin& window, std::function<void(const QString&)> print = PrintConsoleLine,
                             std::function<int64_t()> clockMilliseconds = {});

    void OnStepText(const QString& text);
    void OnRemainTimeText(const QString& text);
    void OnPosition(int position, int lo, int hi);

    static constexpr int64_t kRemainTimeInterval = 10000;  // milliseconds between remaining-time lines

private:
    std::function<void(const QString&)> m_print;
    std::function<int64_t()> m_clock;
    QString m_step;
    QString m_remainTime;
    std::optional<int64_t> m_remainTimePrintedAt;
    std::optional<int> m_percent;
};
