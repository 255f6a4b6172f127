/*
 * Turns each pair of timer ticks into one update of both channels: the first tick only flips
 * m_phase, the second applies follow().
 */
#include "ui/meterrefresh.h"

namespace {
int follow(int shown, int peak) {
    return peak > shown ? peak : shown - MeterRefresh::kFall;
}
}  // namespace

bool MeterRefresh::tick(int peakLeft, int peakRight) {
    const bool update = m_phase;
    if (update) {
        m_shownLeft = follow(m_shownLeft, peakLeft);
        m_shownRight = follow(m_shownRight, peakRight);
    }
    m_phase = !m_phase;
    return update;
}
