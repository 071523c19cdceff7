/*
 * Turns the time one subject took into a remaining-time estimate and a bar position, then moves
 * both along between subjects. EndSubject sets the estimate and rate, and Tick spends them second
 * by second. The position is derived from those two rather than stored, so nPercent keeps the
 * job's last report. BeginSubject must precede EndSubject, whose elapsed time is measured from it.
 */
#include "model/ModelProgress.h"

#include "platform/Countdown.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// 100 - rate x seconds, truncated; the job's own position while the rate means nothing.
int CreepPosition(const ModelProgress::State& state) {
    // The negated test also catches a NaN rate, which must not reach the cast to int.
    if (!(state.fRate > 0.0f) || !std::isfinite(state.fRate)) return state.nPercent;
    return static_cast<int>(100.0f - state.fRate * state.fRemainSec);
}

}  // namespace

ModelProgress::ModelProgress(Clock now) : m_now(std::move(now)) {}

int ModelProgress::PercentAfterSubject(int index, int subjects) {
    if (subjects <= 0) return 100;
    // The last index gives 95 + 5 = 100 for any count; the first of 4 gives 95 / 4 + 5 = 28.
    return static_cast<int>((static_cast<long long>(index) * 95 + 95) / subjects + 5);
}

int ModelProgress::Start(int subjects) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_state = State{};
    m_state.nSubjects = subjects;
    m_state.nPercent = 1;
    m_state.strRemainTime = JobCountdown::kCalculating;
    return 1;
}

void ModelProgress::BeginSubject(int index) {
    const auto now = m_now();
    std::lock_guard<std::mutex> hold(m_lock);
    m_state.nCurSubject = index + 1;
    m_subjectStart = now;
}

int ModelProgress::EndSubject(int index) {
    // Read before the lock, so waiting for Tick to release it is not counted as subject time.
    const auto now = m_now();
    std::lock_guard<std::mutex> hold(m_lock);
    // Whole seconds of a steady clock: never negative, whatever the wall clock does meanwhile.
    const long long elapsed =
        std::max<long long>(std::chrono::duration_cast<std::chrono::seconds>(now - m_subjectStart).count(), 0);
    const int left = std::max(m_state.nSubjects - index - 1, 0);
    m_state.fRemainSec = static_cast<float>(left * elapsed);
    m_state.strRemainTime = FloatRemainingTimeText(m_state.fRemainSec);
    m_state.bEstimate = 1;
    m_state.nPercent = PercentAfterSubject(index, m_state.nSubjects);
    // Makes the creep start exactly at nPercent: at 28 with 30 seconds left the rate is 2.4, and
    // one tick later 100 - 2.4 x 29 shows 30.
    m_state.fRate = m_state.fRemainSec > 0.0f ? static_cast<float>(100 - m_state.nPercent) / m_state.fRemainSec : 0.0f;
    return m_state.nPercent;
}

std::optional<int> ModelProgress::Tick() {
    std::lock_guard<std::mutex> hold(m_lock);
    // Holds from Start until the first EndSubject, and again after Stop.
    if (m_state.bEstimate != 1) return std::nullopt;
    const int previous = CreepPosition(m_state);
    m_state.fRemainSec = std::max(m_state.fRemainSec - 1.0f, 0.0f);
    const bool lastSubject = m_state.nCurSubject == m_state.nSubjects;
    ClockFields fields = FloatClockFields(m_state.fRemainSec);
    // While the last subject runs, the line keeps one second until the job reports 100.
    if (lastSubject) fields.seconds = m_state.nPercent == 100 ? 0 : std::max(fields.seconds, 1);
    const QString line = PaddedRemainingTimeText(fields);
    m_state.strRemainTime = line;
    int position = CreepPosition(m_state);
    if (lastSubject) {
        if (m_state.nPercent == 100)
            position = 100;
        else if (position > 97)
            position = 98;
    } else {
        position = std::max(position, previous);
    }
    return std::clamp(position, 0, 100);
}

void ModelProgress::Stop() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_state.bEstimate = 0;
}

// Returns a copy taken under the lock, so its fields belong to one moment.
ModelProgress::State ModelProgress::Snapshot() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_state;
}
