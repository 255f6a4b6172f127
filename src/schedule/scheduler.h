#pragma once
// The scheduler: starts a recording at each scheduled start and stops it at its end. It keeps one
// alarm, set to the next thing due (the running occurrence's end, else the next start), and looks
// again whenever the alarm fires, the real-time clock is set, the list changes or the recording
// it started may have been stopped by the user. Nothing polls.
//
// A recording the user started is never stopped or split: an occurrence that comes due while one
// runs is left out; one that comes due during a scheduled recording lengthens it to the later
// end. A user's Stop during a scheduled recording ends that occurrence. An
// occurrence already running when the scheduler first looks is recorded from then to its end.
// A start that finds a modal dialog open waits until it closes, at most until the occurrence's
// end (looking again once a second while it waits).
//
// Threads: the main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "schedule/schedule.h"

// What the scheduler drives: the recorder, through the same paths as Record and Stop.
class ScheduledRecorder {
public:
    virtual ~ScheduledRecorder() = default;
    // A recording or VOX listening of any origin runs and has not been asked to stop.
    virtual bool recordingInProgress() const = 0;
    // A recording may start now: no modal dialog is open.
    virtual bool canStartNow() const = 0;
    // Starts a recording as Record does, with an automatic name; true when one runs.
    virtual bool startScheduled() = 0;
    // Stops the recording as Stop does.
    virtual void stopScheduled() = 0;
    // Counts the recordings started, by anyone; tells a recording from the next.
    virtual uint64_t recordingNumber() const = 0;
};

// One alarm on the real-time clock.
class WallAlarm {
public:
    virtual ~WallAlarm() = default;
    // The handler runs once when the real-time clock reaches epochMs (at once when it has), or
    // as soon as the clock is set, whichever comes first. Replaces the alarm set before.
    virtual void arm(int64_t epochMs) = 0;
    virtual void disarm() = 0;
    void setHandler(std::function<void()> handler) { handler_ = std::move(handler); }

protected:
    void fire() {
        if (handler_) handler_();
    }

private:
    std::function<void()> handler_;
};

class Scheduler {
public:
    // None of the references is owned; all must outlive the scheduler.
    Scheduler(const Clock& clock, WallAlarm& alarm, ScheduledRecorder& recorder);
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // The list to follow; looks at once (an occurrence running now starts now).
    void setEntries(const std::vector<ScheduleEntry>& entries);
    // Looks again: starts and stops what is due and sets the alarm to the next thing due.
    void update();

    // "Scheduled until HH:MM" while a scheduled recording runs, "Next: ddd HH:MM" while a start
    // waits, else empty.
    const std::string& infoText() const { return infoText_; }
    // Runs with the new text whenever infoText changes.
    void setInfoChanged(std::function<void(const std::string&)> changed) {
        infoChanged_ = std::move(changed);
    }
    // The scheduled recording running now, if any.
    std::optional<Occurrence> running() const;

    static constexpr int64_t kDialogRetryMs = 1000;

private:
    using Key = std::pair<int64_t, int64_t>;  // an occurrence's start and end
    // The entries' first occurrence, after now, that was not yet started or left out.
    std::optional<Occurrence> nextDue(int64_t now) const;
    void setInfo(std::string text);

    const Clock& clock_;
    WallAlarm& alarm_;
    ScheduledRecorder& recorder_;
    std::vector<ScheduleEntry> entries_;
    // Occurrences started or left out; kept until they end.
    std::set<Key> handled_;
    struct Running {
        Occurrence occurrence;
        uint64_t recordingNumber = 0;
    };
    std::optional<Running> running_;
    std::string infoText_;
    std::function<void(const std::string&)> infoChanged_;
    bool updating_ = false;
};
