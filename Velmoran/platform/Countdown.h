#pragma once
// The remaining time of a running job, computed here and nowhere else: the estimate a job makes
// after an item, the line the progress window shows for it, and the countdown that lowers it
// between estimates. Every line has one form, "Remaining time: h:mm:ss", so a run's lines read
// alike whether they come from an estimate or from a tick of the countdown; the fibre builder's
// minute countdown takes its seconds from the fraction of a minute and writes them the same way.

#include <QString>

// "Remaining time: h:mm:ss" for whole seconds.
QString RemainingTimeText(long long seconds);

// A batch's estimate once `done` of its `count` items have taken `elapsedSeconds` in all: their
// mean time for every item still to come, rounded up to a whole second, so items shorter than a
// second still count (84 items of 0.4 s read 22 s, not 0, after the 31st) and the line reads 0 only
// when nothing is left.
double RemainingSecondsAfterWork(double elapsedSeconds, int done, int count);

// The model dialog's line "Remaining time: H:MM:SS" of a float estimate: the hours as a float, the
// minutes and seconds taken from its fractions, each truncated, so a whole number of seconds may
// read one second less (425 s reads 0:07:04). Negative minutes or seconds read 0.
struct ClockFields {
    int hours = 0, minutes = 0, seconds = 0;
};
ClockFields FloatClockFields(float seconds);
QString PaddedRemainingTimeText(const ClockFields& fields);
QString FloatRemainingTimeText(float seconds);

// Lowers remainSeconds by 1 (stopping at 0) and returns the line for its whole seconds.
QString CountDownOneSecond(float& remainSeconds);

// "Remaining time: h:mm:ss" for a number of minutes: the hours held as a float, then hours, minutes
// and seconds each truncated (61 minutes give "1:00:59", as the fibre builder has always counted).
QString RemainingMinutesText(float remainMinutes);

// Lowers remainMinutes by 1 (stopping at 0) and returns its RemainingMinutesText.
QString CountDownOneMinute(float& remainMinutes);

// The countdown a job launcher keeps while a job runs: "... is calculating remain time" until the
// job's first estimate, the estimate's line, then one second less on every tick.
class JobCountdown {
public:
    static const QString kCalculating;

    // A new job: no estimate yet. Returns the line to show.
    QString Restart();
    // The job's estimate of the seconds it still needs. Returns the line to show.
    QString Estimate(double seconds);
    // One second has passed: lowers the estimate (not below 0) once there is one. Returns the line.
    QString Tick();
    // Stops counting down; the line stays.
    void Stop() { m_counting = false; }

    const QString& Line() const { return m_line; }

private:
    bool m_counting = false;
    double m_seconds = 0.0;
    QString m_line;
};
