#include "platform/Countdown.h"

#include <algorithm>

QString CountDownOneSecond(float& remainSeconds) {
    remainSeconds = std::max(remainSeconds - 1.0f, 0.0f);
    const int s = static_cast<int>(remainSeconds);
    return QStringLiteral("Remaining time: %1:%2:%3").arg(s / 3600).arg((s % 3600) / 60).arg(s % 60);
}
