// Next occurrences of scheduled entries on the local wall clock, in a time zone with daylight
// saving (Europe/Berlin: 2026-03-29 02:00 jumps to 03:00, 2026-10-25 03:00 goes back to 02:00),
// read through the Clock interface the recording core takes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "schedule/schedule.h"

namespace {

// Checks schedule arithmetic by holding the time still: a table row gives an entry and a moment,
// nextOccurrence is asked once through a clock stopped at that moment, and the answer is compared
// with an expected instant. Expected instants carry their own UTC offset and go through instant(),
// while the tested code converts through the process time zone, which the fixture sets before the
// first test runs. The remaining tests cover the text forms: start times, repeat names, and the
// short clock texts.
class FixedWallClock : public Clock {
public:
    explicit FixedWallClock(int64_t wallMs) : wallMs_(wallMs) {}
    int64_t monotonicMs() const override { return 0; }
    // Derived from the same value as wallMs(), so the two readings cannot disagree; the conversion
    // depends on the TZ in force when it is called.
    LocalDateTime localNow() const override { return localTimeAt(wallMs_); }
    int64_t wallMs() const override { return wallMs_; }

private:
    int64_t wallMs_;
};

// "YYYY-MM-DDTHH:MM[:SS]+hh:mm" as milliseconds since the epoch, computed without the local
// time zone, so the expectations do not lean on the code under test.
int64_t instant(const std::string& text) {
    std::tm fields{};
    int offsetHours = 0, offsetMinutes = 0;
    char sign = '+';
    // With seconds the text has 19 characters plus 6 for the offset, 25 in all; without them it
    // has 22. The length alone picks the format.
    const bool withSeconds = text.size() == 25;
    const std::string format = withSeconds ? "%d-%d-%dT%d:%d:%d%c%d:%d" : "%d-%d-%dT%d:%d%c%d:%d";
    const int read =
        withSeconds ? std::sscanf(text.c_str(), format.c_str(), &fields.tm_year, &fields.tm_mon,
                                  &fields.tm_mday, &fields.tm_hour, &fields.tm_min, &fields.tm_sec,
                                  &sign, &offsetHours, &offsetMinutes)
                    : std::sscanf(text.c_str(), format.c_str(), &fields.tm_year, &fields.tm_mon,
                                  &fields.tm_mday, &fields.tm_hour, &fields.tm_min, &sign,
                                  &offsetHours, &offsetMinutes);
    // The sign counts as a converted field too, hence 9 or 8. A mistyped table entry shows up here
    // instead of passing as a wrong instant.
    EXPECT_EQ(read, withSeconds ? 9 : 8) << text;
    // std::tm counts years from 1900 and months from 0.
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    // Local time is UTC plus the offset, so the offset is subtracted: 08:00+02:00 gives 7200
    // seconds and becomes 06:00 UTC. The sign applies to hours and minutes together.
    const int64_t offset = (offsetHours * 60 + offsetMinutes) * 60 * (sign == '-' ? -1 : 1);
    return (static_cast<int64_t>(timegm(&fields)) - offset) * 1000;
}

class ScheduleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("TZ", "Europe/Berlin", 1);
        // TZ is read again here; without the call, conversions could go on using the zone loaded
        // earlier.
        tzset();
    }
    static void TearDownTestSuite() {
        // The environment belongs to the whole process, so the zone is taken out again for suites
        // that run afterwards.
        unsetenv("TZ");
        tzset();
    }
};

ScheduleEntry entry(const std::string& start, int minutes, Repeat repeat) {
    const std::optional<WallMinute> parsed = parseWallMinute(start);
    // ASSERT_TRUE needs a function returning void, so a bad start text is only recorded as a
    // failure; value_or below then keeps the empty optional from being dereferenced.
    EXPECT_TRUE(parsed) << start;
    return ScheduleEntry{parsed.value_or(WallMinute{}), minutes, repeat};
}

TEST_F(ScheduleTest, NextOccurrenceForEachRepeatAcrossMonthYearAndDaylightSaving) {
    struct Case {
        const char* what;
        const char* start;
        int minutes;
        Repeat repeat;
        const char* now;
        const char* expected;  // start of the occurrence, or nullptr for none
    };
    // An occurrence includes its start but not its end: 09:00 for 60 minutes still runs at
    // 09:59:59 and is over at 10:00:00. A running occurrence is returned with its original start,
    // even from the day before. Lengths are elapsed time: 01:30+01:00 plus 60 minutes ends at
    // 03:30+02:00 in spring, so 03:29 is still inside. A start in the skipped hour moves to 03:00.
    const Case cases[] = {
        {"once, ahead", "2026-05-10T09:00", 60, Repeat::Once, "2026-05-10T08:00:00+02:00",
         "2026-05-10T09:00+02:00"},
        {"once, running", "2026-05-10T09:00", 60, Repeat::Once, "2026-05-10T09:59:59+02:00",
         "2026-05-10T09:00+02:00"},
        {"once, over at its end", "2026-05-10T09:00", 60, Repeat::Once, "2026-05-10T10:00:00+02:00",
         nullptr},
        {"once, across the year's end", "2027-01-01T00:10", 5, Repeat::Once,
         "2026-12-31T23:59:00+01:00", "2027-01-01T00:10+01:00"},
        {"daily, running over midnight at the month's end", "2026-01-01T23:30", 60, Repeat::Daily,
         "2026-02-01T00:20:00+01:00", "2026-01-31T23:30+01:00"},
        {"daily, after the month's last one", "2026-01-01T23:30", 60, Repeat::Daily,
         "2026-02-01T00:30:00+01:00", "2026-02-01T23:30+01:00"},
        {"daily, running at the year's end", "2026-06-01T22:00", 120, Repeat::Daily,
         "2026-12-31T23:59:59+01:00", "2026-12-31T22:00+01:00"},
        {"daily, next year", "2026-06-01T22:00", 120, Repeat::Daily, "2027-01-01T00:00:00+01:00",
         "2027-01-01T22:00+01:00"},
        {"daily, not before its first day", "2026-06-01T22:00", 120, Repeat::Daily,
         "2026-05-20T23:00:00+02:00", "2026-06-01T22:00+02:00"},
        {"weekdays, Friday to Monday over the month's end", "2026-01-05T08:00", 30,
         Repeat::Weekdays, "2026-01-30T09:00:00+01:00", "2026-02-02T08:00+01:00"},
        {"weekdays, Thursday to Friday over the year's end", "2026-01-05T08:00", 30,
         Repeat::Weekdays, "2026-12-31T09:00:00+01:00", "2027-01-01T08:00+01:00"},
        {"weekdays, Saturday to Monday", "2026-01-05T08:00", 30, Repeat::Weekdays,
         "2027-01-02T07:00:00+01:00", "2027-01-04T08:00+01:00"},
        {"weekdays, first day a Saturday", "2026-01-03T08:00", 30, Repeat::Weekdays,
         "2026-01-01T00:00:00+01:00", "2026-01-05T08:00+01:00"},
        {"weekly, over the month's end", "2026-01-07T19:00", 90, Repeat::Weekly,
         "2026-01-29T00:00:00+01:00", "2026-02-04T19:00+01:00"},
        {"weekly, over the year's end", "2026-01-07T19:00", 90, Repeat::Weekly,
         "2026-12-31T12:00:00+01:00", "2027-01-06T19:00+01:00"},
        {"weekly, same day after it ended", "2026-01-07T19:00", 90, Repeat::Weekly,
         "2026-01-14T20:30:00+01:00", "2026-01-21T19:00+01:00"},
        {"weekly, not before its first day", "2026-03-04T19:00", 90, Repeat::Weekly,
         "2026-02-01T00:00:00+01:00", "2026-03-04T19:00+01:00"},
        // Spring: 02:00..02:59 does not exist on 2026-03-29.
        {"once, in the skipped hour", "2026-03-29T02:30", 30, Repeat::Once,
         "2026-03-29T00:00:00+01:00", "2026-03-29T03:00+02:00"},
        {"daily, in the skipped hour", "2026-03-01T02:00", 30, Repeat::Daily,
         "2026-03-28T03:00:00+01:00", "2026-03-29T03:00+02:00"},
        {"daily, after the skipped hour", "2026-03-01T02:30", 30, Repeat::Daily,
         "2026-03-29T03:30:00+02:00", "2026-03-30T02:30+02:00"},
        {"daily, running across the jump for its real length", "2026-03-01T01:30", 60,
         Repeat::Daily, "2026-03-29T03:29:00+02:00", "2026-03-29T01:30+01:00"},
        {"weekly, the jump's Sunday", "2026-03-22T02:15", 60, Repeat::Weekly,
         "2026-03-23T00:00:00+01:00", "2026-03-29T03:00+02:00"},
        // Autumn: 02:00..02:59 comes twice on 2026-10-25, first at +02:00, then at +01:00.
        {"daily, in the repeated hour: its first pass", "2026-10-01T02:30", 20, Repeat::Daily,
         "2026-10-25T00:00:00+02:00", "2026-10-25T02:30+02:00"},
        {"daily, in the repeated hour: not again at its second pass", "2026-10-01T02:30", 20,
         Repeat::Daily, "2026-10-25T02:00:00+01:00", "2026-10-26T02:30+01:00"},
        {"once, in the repeated hour", "2026-10-25T02:10", 10, Repeat::Once,
         "2026-10-25T02:20:00+02:00", nullptr},
        {"daily, running across the change for its real length", "2026-10-01T01:30", 120,
         Repeat::Daily, "2026-10-25T02:29:00+01:00", "2026-10-25T01:30+02:00"},
        {"weekdays, over the autumn weekend", "2026-10-01T02:30", 20, Repeat::Weekdays,
         "2026-10-23T03:00:00+02:00", "2026-10-26T02:30+01:00"},
    };
    for (const Case& c : cases) {
        // Names the row in any failure below, including one raised inside entry() or instant().
        SCOPED_TRACE(c.what);
        const FixedWallClock clock(instant(c.now));
        const std::optional<Occurrence> next =
            nextOccurrence(entry(c.start, c.minutes, c.repeat), clock);
        if (!c.expected) {
            EXPECT_FALSE(next.has_value());
            continue;
        }
        // The lines below dereference next, so a missing occurrence ends the test here and later
        // rows are not run.
        ASSERT_TRUE(next.has_value());
        // Comparing instants also tells the passes of the repeated hour apart: 02:30+02:00 and
        // 02:30+01:00 differ by 3600000 ms.
        EXPECT_EQ(next->startMs, instant(c.expected));
        EXPECT_EQ(next->endMs - next->startMs, int64_t{c.minutes} * 60000);
    }
}

TEST_F(ScheduleTest, StartTextsParseOnlyInTheirOneForm) {
    struct Case {
        const char* text;
        bool valid;
    };
    // Beyond the shape of the text, the date must exist: 29 February passes in 2028 and fails in
    // 2026. Hour 24, a one-digit month and trailing seconds are refused.
    const Case cases[] = {
        {"2026-02-28T23:59", true},
        {"2028-02-29T00:00", true},
        {"2026-02-29T10:00", false},
        {"2026-13-01T10:00", false},
        {"2026-04-31T10:00", false},
        {"2026-04-30T24:00", false},
        {"2026-04-30T10:60", false},
        {"2026-4-30T10:00", false},
        {"2026-04-30 10:00", false},
        {"2026-04-30T10:00:00", false},
        {"", false},
        {"2026-04-30T1a:00", false},
    };
    for (const Case& c : cases) {
        const std::optional<WallMinute> parsed = parseWallMinute(c.text);
        EXPECT_EQ(parsed.has_value(), c.valid) << c.text;
        if (parsed) {
            // Formatting must give back the very text that was parsed, so a stored start survives
            // a round trip.
            EXPECT_EQ(formatWallMinute(*parsed), c.text);
        }
    }
    EXPECT_EQ(repeatFromName("weekdays"), Repeat::Weekdays);
    // The name for Repeat::Once is "none"; names are case-sensitive, and an unknown or empty one
    // yields no value rather than a default.
    EXPECT_EQ(repeatFromName("none"), Repeat::Once);
    EXPECT_FALSE(repeatFromName("Daily").has_value());
    EXPECT_FALSE(repeatFromName("").has_value());
}

TEST_F(ScheduleTest, InformationTextsReadTheLocalClock) {
    EXPECT_EQ(clockText(instant("2026-03-29T03:00+02:00")), "03:00");
    // The second pass of the repeated hour reads 02:30 like the first; the text does not show
    // which one it is.
    EXPECT_EQ(dayAndClockText(instant("2026-10-25T02:30+01:00")), "Sun 02:30");
    EXPECT_EQ(dayAndClockText(instant("2027-01-04T08:00+01:00")), "Mon 08:00");
}

}  // namespace
