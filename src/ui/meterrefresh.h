#pragma once
// The 25 ms meter refresh: every second tick the shown values jump up to new peaks at once or
// fall by 400 units, so the needles move every 50 ms and fall from full scale in about 4 s.
// Main thread only.

class MeterRefresh {
public:
    static constexpr int kFall = 400;

    // One timer tick with the latest block's peaks (0..32768). Returns true when the shown
    // values were updated and should be given to the meters.
    bool tick(int peakLeft, int peakRight);

    int shownLeft() const { return m_shownLeft; }
    int shownRight() const { return m_shownRight; }
    bool phase() const { return m_phase; }

private:
    int m_shownLeft = 0;
    int m_shownRight = 0;
    bool m_phase = false;
};
