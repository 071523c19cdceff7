/*
 * Turns the seconds or minutes left into one line of text, through integer, float and double paths
 * that all end in RemainingTimeLine. The free countdown functions keep their state in the caller's
 * float, while JobCountdown holds its own seconds, flag and last line. Restart drops the estimate,
 * Estimate arms the countdown, and Tick lowers it only while armed.
 */
#include "platform/Countdown.h"

#include <algorithm>
#include <cmath>

const QString JobCountdown::kCalculating = QStringLiteral("... is calculating remain time");

namespace {
QString RemainingTimeLine(long long hours, long long minutes, long long seconds) {
    return QStringLiteral("Remaining time: %1:%2:%3")
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'));
}
}  // namespace

QString RemainingTimeText(long long seconds) {
    // 3725 s splits into 1 hour, 125 / 60 = 2 minutes and 5 seconds, read as 1:02:05.
    return RemainingTimeLine(seconds / 3600, (seconds % 3600) / 60, seconds % 60);
}

double RemainingSecondsAfterWork(double elapsedSeconds, int done, int count) {
    // This also guards the division below against a zero or negative done.
    if (done <= 0 || count <= done) return 0.0;
    return std::ceil(std::max(elapsedSeconds, 0.0) / done * (count - done));
}

ClockFields FloatClockFields(float seconds) {
    // Each step stays in float, as the dialog has always computed it.
    const float hours = seconds / 3600.0f;
    ClockFields fields;
    fields.hours = static_cast<int>(hours);
    const float minutes = (hours - static_cast<float>(fields.hours)) * 60.0f;
    // For -90 s, minutes is -1.5 and clamps to 0, then the seconds work out at -90 and clamp too.
    fields.minutes = std::max(static_cast<int>(minutes), 0);
    fields.seconds = std::max(static_cast<int>((minutes - static_cast<float>(fields.minutes)) * 60.0f), 0);
    return fields;
}

QString PaddedRemainingTimeText(const ClockFields& fields) {
    return RemainingTimeLine(fields.hours, fields.minutes, fields.seconds);
}

QString FloatRemainingTimeText(float seconds) { return PaddedRemainingTimeText(FloatClockFields(seconds)); }

QString CountDownOneSecond(float& remainSeconds) {
    remainSeconds = std::max(remainSeconds - 1.0f, 0.0f);
    // Only the shown value is truncated; the caller's variable keeps its fraction, so 2.5 becomes
    // 1.5 and reads 0:00:01.
    return RemainingTimeText(static_cast<long long>(remainSeconds));
}

QString CountDownOneMinute(float& remainMinutes) {
    remainMinutes = std::max(remainMinutes - 1.0f, 0.0f);
    return RemainingMinutesText(remainMinutes);
}

QString RemainingMinutesText(float remainMinutes) {
    // The fibre builder's own arithmetic in float, kept as it has always been written.
    const float hours = remainMinutes / 60.0f;
    const int h = static_cast<int>(hours);
    const float minutes = (hours - static_cast<float>(h)) * 60.0f;
    const int m = static_cast<int>(minutes);
    const int s = static_cast<int>((minutes - static_cast<float>(m)) * 60.0f);
    return RemainingTimeLine(h, m, s);
}

QString JobCountdown::Restart() {
    m_counting = false;
    m_seconds = 0.0;
    m_line = kCalculating;
    return m_line;
}

QString JobCountdown::Estimate(double seconds) {
    m_seconds = std::max(seconds, 0.0);
    m_counting = true;
    m_line = RemainingTimeText(static_cast<long long>(m_seconds));
    return m_line;
}

QString JobCountdown::Tick() {
    // After Restart or Stop the last line is returned unchanged, until Estimate sets the flag
    // again.
    if (m_counting) {
        m_seconds = std::max(m_seconds - 1.0, 0.0);
        m_line = RemainingTimeText(static_cast<long long>(m_seconds));
    }
    return m_line;
}
