#pragma once
// The remaining-time line of a running job: one second less on every timer tick, never below 0,
// written "Remaining time: h:m:s" without zero-padding.

#include <QString>

// Lowers remainSeconds by 1 (stopping at 0) and returns the line for its whole seconds.
QString CountDownOneSecond(float& remainSeconds);
