#pragma once
// Time as the recording core sees it: a monotonic clock for every duration (elapsed time,
// splitter, auto-stop, VOX), the local date and time for names, and the real-time clock for
// scheduled recordings.

#include <cstdint>

struct LocalDateTime {
    int year = 2000;
    int month = 1;      // 1..12
    int day = 1;        // 1..31
    int dayOfWeek = 1;  // 1 Monday .. 7 Sunday
    int hour = 0;
    int minute = 0;
    int second = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds on a clock that never jumps; its origin is arbitrary.
    virtual int64_t monotonicMs() const = 0;
    virtual LocalDateTime localNow() const = 0;
    // Milliseconds since the epoch (UTC) on the real-time clock, which can be set and so jump.
    // The default is localNow() read in the local time zone, whole seconds.
    virtual int64_t wallMs() const;
};

class SystemClock final : public Clock {
public:
    int64_t monotonicMs() const override;
    LocalDateTime localNow() const override;
    int64_t wallMs() const override;
};

// The local wall clock at an instant, milliseconds since the epoch (local time zone).
LocalDateTime localTimeAt(int64_t epochMs);

// The program's one system clock. It is never destroyed, so it outlives every object that holds
// it, including those torn down after main returns. Any thread.
const Clock& systemClock();
