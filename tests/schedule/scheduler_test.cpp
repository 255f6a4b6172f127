// The scheduler's decisions, driven by a clock, an alarm and a recorder of the test's own: when it
// starts and stops, what it leaves alone, where it sets its one alarm and what the information
// line says. Times are local wall-clock times in UTC (TZ set by the test).

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "schedule/scheduler.h"

namespace {

// "2026-05-10T09:00:30" in UTC, in milliseconds.
int64_t at(const std::string& text) {
    std::tm fields{};
    std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &fields.tm_year, &fields.tm_mon, &fields.tm_mday,
                &fields.tm_hour, &fields.tm_min, &fields.tm_sec);
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    return static_cast<int64_t>(timegm(&fields)) * 1000;
}

class SetClock : public Clock {
public:
    int64_t monotonicMs() const override { return 0; }
    LocalDateTime localNow() const override { return localTimeAt(now); }
    int64_t wallMs() const override { return now; }
    int64_t now = 0;
};

class TestAlarm : public WallAlarm {
public:
    void arm(int64_t epochMs) override { armedAt = epochMs; }
    void disarm() override { armedAt.reset(); }
    // The clock reaches the alarm (or is set): the handler runs.
    void ring() { fire(); }
    std::optional<int64_t> armedAt;
};

class TestRecorder : public ScheduledRecorder {
public:
    bool recordingInProgress() const override { return recording && !stopRequested; }
    bool canStartNow() const override { return !dialogOpen; }
    bool startScheduled() override {
        events.push_back("start");
        if (failStart) return false;
        userRecord();
        return true;
    }
    void stopScheduled() override {
        events.push_back("stop");
        stopRequested = true;
    }
    uint64_t recordingNumber() const override { return number; }

    void userRecord() {
        recording = true;
        stopRequested = false;
        ++number;
    }
    void userStop() { recording = false; }

    bool recording = false;
    bool stopRequested = false;
    bool dialogOpen = false;
    bool failStart = false;
    uint64_t number = 0;
    std::vector<std::string> events;
};

class SchedulerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    static void TearDownTestSuite() {
        unsetenv("TZ");
        tzset();
    }

    // The clock reaches the alarm's time; the alarm rings.
    void runToAlarm() {
        ASSERT_TRUE(alarm.armedAt.has_value());
        clock.now = *alarm.armedAt;
        alarm.ring();
    }

    SetClock clock;
    TestAlarm alarm;
    TestRecorder recorder;
    Scheduler scheduler{clock, alarm, recorder};
    std::vector<std::string> infoShown;
};

ScheduleEntry entry(WallMinute start, int minutes, Repeat repeat = Repeat::Once) {
    return ScheduleEntry{start, minutes, repeat};
}

TEST_F(SchedulerTest, StartsAtTheStartStopsAtTheEndWithOneAlarmAtATime) {
    scheduler.setInfoChanged([this](const std::string& text) { infoShown.push_back(text); });
    clock.now = at("2026-05-10T08:59:00");
    scheduler.setEntries({entry({2026, 5, 10, 9, 0}, 30, Repeat::Daily)});
    EXPECT_EQ(alarm.armedAt, at("2026-05-10T09:00:00"));
    EXPECT_EQ(scheduler.infoText(), "Next: Sun 09:00");
    EXPECT_TRUE(recorder.events.empty());

    runToAlarm();
    EXPECT_EQ(recorder.events, std::vector<std::string>{"start"});
    EXPECT_EQ(alarm.armedAt, at("2026-05-10T09:30:00"));
    EXPECT_EQ(scheduler.infoText(), "Scheduled until 09:30");

    runToAlarm();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "stop"}));
    EXPECT_EQ(alarm.armedAt, at("2026-05-11T09:00:00"));
    EXPECT_EQ(scheduler.infoText(), "Next: Mon 09:00");
    EXPECT_EQ(infoShown, (std::vector<std::string>{"Next: Sun 09:00", "Scheduled until 09:30",
                                                   "Next: Mon 09:00"}));

    // An empty list: no alarm, nothing to say.
    scheduler.setEntries({});
    EXPECT_FALSE(alarm.armedAt.has_value());
    EXPECT_EQ(scheduler.infoText(), "");
}

TEST_F(SchedulerTest, AnOccurrenceRunningAtTheFirstLookIsRecordedFromThenToItsEnd) {
    clock.now = at("2026-05-10T09:17:42");
    scheduler.setEntries({entry({2026, 5, 10, 9, 0}, 30)});
    EXPECT_EQ(recorder.events, std::vector<std::string>{"start"});
    EXPECT_EQ(alarm.armedAt, at("2026-05-10T09:30:00"));
    runToAlarm();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "stop"}));
    EXPECT_FALSE(alarm.armedAt.has_value());
}

TEST_F(SchedulerTest, TheUsersRecordingIsNeverStoppedAndNoSecondOneStarts) {
    clock.now = at("2026-05-10T08:00:00");
    scheduler.setEntries({entry({2026, 5, 10, 9, 0}, 30, Repeat::Daily)});
    recorder.userRecord();
    runToAlarm();  // 09:00, the user's recording runs
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(alarm.armedAt, at("2026-05-11T09:00:00"));
    // The user stops within the occurrence's time: it is not taken up afterwards.
    clock.now = at("2026-05-10T09:10:00");
    recorder.userStop();
    scheduler.update();
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(alarm.armedAt, at("2026-05-11T09:00:00"));
}

TEST_F(SchedulerTest, TheUsersStopEndsTheOccurrenceAndALaterRecordingOfTheUsersIsNotStopped) {
    clock.now = at("2026-05-10T09:00:00");
    scheduler.setEntries({entry({2026, 5, 10, 9, 0}, 30, Repeat::Daily)});
    ASSERT_EQ(recorder.events, std::vector<std::string>{"start"});
    clock.now = at("2026-05-10T09:05:00");
    recorder.userStop();
    scheduler.update();
    EXPECT_EQ(scheduler.infoText(), "Next: Mon 09:00");
    EXPECT_EQ(alarm.armedAt, at("2026-05-11T09:00:00"));
    // The user records again before the occurrence's end: the end passes it by.
    recorder.userRecord();
    clock.now = at("2026-05-10T09:30:00");
    scheduler.update();
    EXPECT_EQ(recorder.events, std::vector<std::string>{"start"});
    EXPECT_TRUE(recorder.recordingInProgress());
}

TEST_F(SchedulerTest, BackToBackEntriesStopAndStartAtTheSameMinuteAndOverlapsMakeOneRecording) {
    clock.now = at("2026-05-10T08:00:00");
    scheduler.setEntries({entry({2026, 5, 10, 9, 0}, 30), entry({2026, 5, 10, 9, 30}, 30),
                          entry({2026, 5, 10, 9, 45}, 60)});
    runToAlarm();
    EXPECT_EQ(recorder.events, std::vector<std::string>{"start"});
    runToAlarm();  // 09:30: the first ends, the second begins
    EXPECT_EQ(clock.now, at("2026-05-10T09:30:00"));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "stop", "start"}));
    EXPECT_EQ(recorder.number, 2u);
    runToAlarm();  // 09:45: the third comes due while the second runs: no second recording
    EXPECT_EQ(recorder.events.size(), 3u);
    EXPECT_EQ(scheduler.infoText(), "Scheduled until 10:45");
    EXPECT_EQ(alarm.armedAt, at("2026-05-10T10:45:00"));
    runToAlarm();  // the later end
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "stop", "start", "stop"}));
    EXPECT_EQ(recorder.number, 2u);
    EXPECT_FALSE(alarm.armedAt.has_value());
}

TEST_F(SchedulerTest, AStartWaitsForAnOpenDialogAtMostUntilItsEnd) {
    clock.now = at("2026-05-10T08:59:59");
    scheduler.setEntries({entry({2026, 5, 10, 9, 0}, 2), entry({2026, 5, 10, 10, 0}, 1)});
    recorder.dialogOpen = true;
    runToAlarm();
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(alarm.armedAt, at("2026-05-10T09:00:01"));
    EXPECT_EQ(scheduler.infoText(), "Next: Sun 09:00");
    runToAlarm();
    EXPECT_TRUE(recorder.events.empty());
    recorder.dialogOpen = false;
    runToAlarm();  // closed: starts, and ends at the occurrence's end
    EXPECT_EQ(recorder.events, std::vector<std::string>{"start"});
    EXPECT_EQ(alarm.armedAt, at("2026-05-10T09:02:00"));
    runToAlarm();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "stop"}));
    // A dialog open through the whole of the next one: it never starts.
    recorder.dialogOpen = true;
    while (alarm.armedAt && clock.now < at("2026-05-10T10:01:00")) runToAlarm();
    EXPECT_EQ(recorder.events.size(), 2u);
    EXPECT_FALSE(alarm.armedAt.has_value());
}

TEST_F(SchedulerTest, TheClockSetMovesTheStartsWithIt) {
    clock.now = at("2026-05-10T08:00:00");
    scheduler.setEntries({entry({2026, 5, 10, 9, 0}, 30)});
    // Set back an hour: the alarm rings early (the kernel cancels it); nothing starts.
    clock.now = at("2026-05-10T07:00:00");
    alarm.ring();
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(alarm.armedAt, at("2026-05-10T09:00:00"));
    // Set forward into the occurrence: it starts at once and ends at its end.
    clock.now = at("2026-05-10T09:20:00");
    alarm.ring();
    EXPECT_EQ(recorder.events, std::vector<std::string>{"start"});
    EXPECT_EQ(alarm.armedAt, at("2026-05-10T09:30:00"));
    // Set forward past its end: stopped.
    clock.now = at("2026-05-10T11:00:00");
    alarm.ring();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "stop"}));
    EXPECT_FALSE(alarm.armedAt.has_value());
}

TEST_F(SchedulerTest, AStartThatFailsIsNotTriedAgainAndTheNextStillComes) {
    recorder.failStart = true;
    clock.now = at("2026-05-10T09:00:00");
    scheduler.setEntries({entry({2026, 5, 10, 9, 0}, 30, Repeat::Daily)});
    EXPECT_EQ(recorder.events, std::vector<std::string>{"start"});
    EXPECT_EQ(alarm.armedAt, at("2026-05-11T09:00:00"));
    clock.now = at("2026-05-10T09:10:00");
    scheduler.update();
    EXPECT_EQ(recorder.events.size(), 1u);
}

}  // namespace
