/*
 * Reads the system's clocks and breaks instants into local calendar fields. SystemClock::localNow
 * goes through localTimeAt, while Clock::wallMs runs the opposite way, from fields back to
 * milliseconds.
 */
#include "common/clock.h"

#include <chrono>
#include <ctime>

int64_t SystemClock::monotonicMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

LocalDateTime SystemClock::localNow() const {
    return localTimeAt(static_cast<int64_t>(std::time(nullptr)) * 1000);
}

LocalDateTime localTimeAt(int64_t epochMs) {
    // Rounds down before 1970 too: -1 gives (-1 - 999) / 1000 = -1, where plain division would
    // truncate to second 0.
    const auto seconds =
        static_cast<std::time_t>(epochMs >= 0 ? epochMs / 1000 : (epochMs - 999) / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    LocalDateTime t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.dayOfWeek = local.tm_wday == 0 ? 7 : local.tm_wday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    return t;
}

int64_t Clock::wallMs() const {
    const LocalDateTime now = localNow();
    std::tm local{};
    local.tm_year = now.year - 1900;
    local.tm_mon = now.month - 1;
    local.tm_mday = now.day;
    local.tm_hour = now.hour;
    local.tm_min = now.minute;
    local.tm_sec = now.second;
    // Leaves mktime to work out whether daylight saving applies: LocalDateTime doesn't carry it,
    // so an hour repeated when clocks go back stays ambiguous.
    local.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&local)) * 1000;
}

int64_t SystemClock::wallMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

const Clock& systemClock() {
    static const Clock* const clock = new SystemClock;
    return *clock;
}
