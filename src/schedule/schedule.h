#pragma once
// Scheduled recordings: an entry is a start on the local wall clock, a length and a repeat. The
// next occurrence of an entry is found on the system's local time zone (TZ), so a change of the
// clock or of daylight saving moves the starts with it. No Qt types; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"

enum class Repeat { Once, Daily, Weekdays, Weekly };

constexpr int32_t kMinScheduleMinutes = 1;
constexpr int32_t kMaxScheduleMinutes = 1440;

// A minute of the local wall clock; seconds and the day of the week are not part of it.
struct WallMinute {
    int year = 2000;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    friend bool operator==(const WallMinute&, const WallMinute&) = default;
};

struct ScheduleEntry {
    WallMinute start;
    int32_t minutes = 60;  // kMinScheduleMinutes..kMaxScheduleMinutes
    Repeat repeat = Repeat::Once;
    friend bool operator==(const ScheduleEntry&, const ScheduleEntry&) = default;
};

// One run of an entry, in milliseconds since the epoch (UTC).
struct Occurrence {
    int64_t startMs = 0;
    int64_t endMs = 0;
    friend bool operator==(const Occurrence&, const Occurrence&) = default;
};

// "YYYY-MM-DDTHH:MM", the form kvr.xml and the command line use.
std::string formatWallMinute(const WallMinute& time);
// The same form, strictly: a date that exists, hours 0..23 and minutes 0..59; nothing else.
std::optional<WallMinute> parseWallMinute(const std::string& text);

// "none", "daily", "weekdays", "weekly".
const char* repeatName(Repeat repeat);
std::optional<Repeat> repeatFromName(const std::string& name);

// The entry's first occurrence that has not ended at nowMs (it may already run), or nothing
// when an entry that runs once is over. A start in an hour that a daylight-saving change skips
// runs at the first minute after the gap; a start in an hour that is repeated runs once, at its
// first pass. The length is real time.
std::optional<Occurrence> nextOccurrence(const ScheduleEntry& entry, int64_t nowMs);
std::optional<Occurrence> nextOccurrence(const ScheduleEntry& entry, const Clock& clock);

// "HH:MM" and "ddd HH:MM" ("Mon 07:30") of an instant on the local wall clock.
std::string clockText(int64_t epochMs);
std::string dayAndClockText(int64_t epochMs);
