#pragma once
// ModelProgress: the progress of one model job (causal connectivity or regression coefficients) as
// the Olvessa dialog shows it, without a widget.
//
//   * before the first subject the bar stands at 1 and the remaining-time line reads
//     "... is calculating remain time";
//   * after subject i (0-based) of S, timed in whole seconds E on a steady clock, the estimate is
//     (S - i - 1) x E seconds, the line "Remaining time: H:MM:SS" (Countdown.h, float arithmetic),
//     and the bar jumps to (i x 95 + 95) / S + 5; the rate is the points still to go per second;
//   * every second the countdown lowers the estimate by one and creeps the bar towards 100 at that
//     rate, never backwards between two subject reports, and on the last subject never past 98
//     (the line never below one second) until the job reports 100.
//
// The job's thread calls Start, BeginSubject and EndSubject; the window thread's timer calls Tick.
// Every call takes the one lock, so the two never write the line or the estimate at once. An
// estimate of 0 (the last subject, or a subject done within a second) gives a rate of 0 and leaves
// the bar where the job put it; an estimate that runs out stops at 0 (no negative field).

#include <QString>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

class ModelProgress {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // What the dialog shows, under the names of its members.
    struct State {
        int nCurSubject = 0;
        int nSubjects = 0;
        int nPercent = 0;
        float fRemainSec = 0.0f;
        float fRate = 0.0f;
        int bEstimate = 0;
        QString strRemainTime;
    };

    explicit ModelProgress(Clock now = [] { return std::chrono::steady_clock::now(); });

    // (i x 95 + 95) / S + 5 in integers: 5 plus the share of subjects done in 95 steps.
    static int PercentAfterSubject(int index, int subjects);

    // A new job of `subjects` subjects: position 1, no estimate. Returns the position.
    int Start(int subjects);
    // Subject `index` (0-based) begins: its number is index + 1 and the clock is noted.
    void BeginSubject(int index);
    // Subject `index` is done: the estimate, the line and the position after it. Returns the
    // position.
    int EndSubject(int index);
    // One second of the countdown; the position to show, or none while there is no estimate.
    std::optional<int> Tick();
    // The job has ended: no estimate any more (the line stays).
    void Stop();

    State Snapshot() const;

private:
    Clock m_now;
    std::chrono::steady_clock::time_point m_subjectStart{};
    mutable std::mutex m_lock;
    State m_state;
};
