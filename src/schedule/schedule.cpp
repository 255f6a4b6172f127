/*
 * Works out when a schedule entry next runs, and converts its start and repeat to and from text.
 * Days are plain counts since 1970-01-01, so stepping through them and comparing weekdays needs no
 * time zone. Only for a day that matches does firstInstantOf turn the wall-clock minute into an
 * instant, through mktime and the zone's rules. nextOccurrence joins the two and returns the first
 * run whose end is still ahead.
 */
#include "schedule/schedule.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
int64_t daysFromCivil(int64_t y, int m, int d) {
    // Years are counted from March, so a leap day comes last and shifts no later month. 1970-01-01
    // becomes month 10 of 1969: era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 -
    // 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The corrections take out leap days, so the last day of a cycle stays in its year: doe 1460
    // gives 1459 / 365 = 3, day 365 of that year (29 February), where 1460 / 365 would give 4.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// 1 Monday .. 7 Sunday; day 0 was a Thursday.
int dayOfWeek(int64_t days) {
    // Adding 7 keeps the remainder from going negative before 1970: day -1 gives (-1 + 7 + 3) % 7
    // + 1 = 3, a Wednesday.
    return static_cast<int>(((days % 7) + 7 + 3) % 7) + 1;
}

int daysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The instant (seconds) at which the local wall clock shows time with the given daylight-saving
// flag, when it ever does.
std::optional<int64_t> instantWithFlag(const WallMinute& time, int isDst) {
    std::tm fields{};
    fields.tm_year = time.year - 1900;
    fields.tm_mon = time.month - 1;
    fields.tm_mday = time.day;
    fields.tm_hour = time.hour;
    fields.tm_min = time.minute;
    fields.tm_isdst = isDst;
    const std::time_t t = std::mktime(&fields);
    std::tm back{};
    if (t == static_cast<std::time_t>(-1) || !localtime_r(&t, &back)) return std::nullopt;
    // mktime shifts a time that doesn't exist, or a flag that doesn't apply, instead of failing.
    // Only an instant that reads back as the same minute counts.
    if (back.tm_year != time.year - 1900 || back.tm_mon != time.month - 1 ||
        back.tm_mday != time.day || back.tm_hour != time.hour || back.tm_min != time.minute ||
        back.tm_sec != 0) {
        return std::nullopt;
    }
    return static_cast<int64_t>(t);
}

// The first instant at which the wall clock shows time, or, when a daylight-saving change skips
// it, the first whole minute after the gap.
int64_t firstInstantOf(WallMinute time) {
    for (int step = 0; step <= 24 * 60; ++step) {
        std::optional<int64_t> first;
        // In a repeated hour flags 0 and 1 can both match, at different instants; the earlier one
        // wins.
        for (const int flag : {0, 1, -1}) {
            const std::optional<int64_t> at = instantWithFlag(time, flag);
            if (at && (!first || *at < *first)) first = at;
        }
        if (first) return *first * 1000;
        // Skipped: try the next minute of the wall clock.
        if (++time.minute == 60) {
            time.minute = 0;
            if (++time.hour == 24) {
                time.hour = 0;
                // Going through the day count carries month and year ends. The sum is computed
                // before the call writes to the same three fields.
                civilFromDays(daysFromCivil(time.year, time.month, time.day) + 1, time.year,
                              time.month, time.day);
            }
        }
    }
    return 0;  // a zone that skips a whole day; never seen
}

bool repeatsOn(const ScheduleEntry& entry, int64_t days, int64_t firstDay) {
    if (days < firstDay) return false;
    switch (entry.repeat) {
        case Repeat::Once:
            return days == firstDay;
        case Repeat::Daily:
            return true;
        case Repeat::Weekdays:
            // The start date only sets the earliest day: an entry starting on a Saturday first
            // runs on the Monday.
            return dayOfWeek(days) <= 5;
        case Repeat::Weekly:
            return dayOfWeek(days) == dayOfWeek(firstDay);
    }
    return false;
}

}  // namespace

std::string formatWallMinute(const WallMinute& time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d", time.year, time.month, time.day,
                  time.hour, time.minute);
    return text;
}

std::optional<WallMinute> parseWallMinute(const std::string& text) {
    // Exactly YYYY-MM-DDTHH:MM, digits where digits belong.
    static const char kShape[] = "dddd-dd-ddTdd:dd";
    if (text.size() != sizeof kShape - 1) return std::nullopt;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
    }
    const auto number = [&](size_t at, size_t length) {
        // The shape check has left only digits here, so stoi can't throw.
        return std::stoi(text.substr(at, length));
    };
    WallMinute time{number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(14, 2)};
    // The month is tested before daysInMonth uses it as an index; the order of these conditions
    // matters.
    if (time.year < 1970 || time.month < 1 || time.month > 12 || time.day < 1 ||
        time.day > daysInMonth(time.year, time.month) || time.hour > 23 || time.minute > 59) {
        return std::nullopt;
    }
    return time;
}

const char* repeatName(Repeat repeat) {
    switch (repeat) {
        case Repeat::Daily:
            return "daily";
        case Repeat::Weekdays:
            return "weekdays";
        case Repeat::Weekly:
            return "weekly";
        case Repeat::Once:
            break;
    }
    return "none";
}

std::optional<Repeat> repeatFromName(const std::string& name) {
    for (const Repeat repeat : {Repeat::Once, Repeat::Daily, Repeat::Weekdays, Repeat::Weekly}) {
        // Searching through repeatName keeps both directions on one set of names; an unknown name
        // gives nothing.
        if (name == repeatName(repeat)) return repeat;
    }
    return std::nullopt;
}

std::optional<Occurrence> nextOccurrence(const ScheduleEntry& entry, int64_t nowMs) {
    const int64_t firstDay = daysFromCivil(entry.start.year, entry.start.month, entry.start.day);
    const LocalDateTime now = localTimeAt(nowMs);
    const int64_t today = daysFromCivil(now.year, now.month, now.day);
    const int64_t lengthMs = int64_t{entry.minutes} * 60000;
    // An occurrence that began up to a day ago may still run; a weekly one comes within a week.
    for (int64_t day = std::max(firstDay, today - 2); day <= std::max(firstDay, today) + 8; ++day) {
        if (!repeatsOn(entry, day, firstDay)) continue;
        WallMinute start = entry.start;
        civilFromDays(day, start.year, start.month, start.day);
        const int64_t startMs = firstInstantOf(start);
        // Days ascend, so the first hit is the earliest. A run ending exactly at nowMs is over,
        // which lets Scheduler::nextDue pass an endMs to get the following run. A weekly 07:30
        // entry of 60 minutes, asked at 08:30 on its day, gives the run seven days later, within
        // the loop's eight.
        if (startMs + lengthMs > nowMs) return Occurrence{startMs, startMs + lengthMs};
    }
    return std::nullopt;
}

std::optional<Occurrence> nextOccurrence(const ScheduleEntry& entry, const Clock& clock) {
    return nextOccurrence(entry, clock.wallMs());
}

std::string clockText(int64_t epochMs) {
    const LocalDateTime t = localTimeAt(epochMs);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", t.hour, t.minute);
    return text;
}

std::string dayAndClockText(int64_t epochMs) {
    static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    return std::string(kDays[localTimeAt(epochMs).dayOfWeek - 1]) + " " + clockText(epochMs);
}
