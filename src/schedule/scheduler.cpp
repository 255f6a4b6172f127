#include "schedule/scheduler.h"

#include <algorithm>

#include "common/logging.h"

Scheduler::Scheduler(const Clock& clock, WallAlarm& alarm, ScheduledRecorder& recorder)
    : clock_(clock), alarm_(alarm), recorder_(recorder) {
    alarm_.setHandler([this] { update(); });
}

void Scheduler::setEntries(const std::vector<ScheduleEntry>& entries) {
    entries_ = entries;
    update();
}

std::optional<Occurrence> Scheduler::running() const {
    if (!running_) return std::nullopt;
    return running_->occurrence;
}

std::optional<Occurrence> Scheduler::nextDue(int64_t now) const {
    std::optional<Occurrence> best;
    for (const ScheduleEntry& entry : entries_) {
        std::optional<Occurrence> next = nextOccurrence(entry, now);
        // An occurrence handled already: the entry's one after it.
        while (next && handled_.count({next->startMs, next->endMs}) != 0) {
            next = nextOccurrence(entry, next->endMs);
        }
        if (next && (!best || next->startMs < best->startMs)) best = next;
    }
    return best;
}

void Scheduler::update() {
    // Starting a recording can run an event loop (a message box); a call from inside it waits
    // for the outer one, which looks again before it sets the alarm.
    if (updating_) return;
    updating_ = true;
    int64_t now = clock_.wallMs();
    std::optional<int64_t> retryAt;

    if (running_) {
        const bool ours = recorder_.recordingInProgress() &&
                          recorder_.recordingNumber() == running_->recordingNumber;
        if (!ours) {
            // Stopped by the user (or ended by the recorder): that occurrence is over.
            running_.reset();
        } else if (now >= running_->occurrence.endMs) {
            recorder_.stopScheduled();
            running_.reset();
        }
    }
    // Forget what has ended, so the set stays small.
    for (auto it = handled_.begin(); it != handled_.end();) {
        it = it->second <= now ? handled_.erase(it) : std::next(it);
    }

    std::optional<Occurrence> next = nextDue(now);
    while (next && next->startMs <= now) {
        const Key key{next->startMs, next->endMs};
        if (running_) {
            // Overlapping entries make one recording, to the later end.
            handled_.insert(key);
            running_->occurrence.endMs = std::max(running_->occurrence.endMs, next->endMs);
        } else if (recorder_.recordingInProgress()) {
            // The user's recording runs: left alone, and no second one beside it.
            handled_.insert(key);
            qCInfo(lcRecorder, "Scheduled recording until %s left out: a recording runs",
                   clockText(next->endMs).c_str());
        } else if (!recorder_.canStartNow()) {
            retryAt = now + kDialogRetryMs;
            break;
        } else {
            handled_.insert(key);
            if (recorder_.startScheduled()) {
                running_ = Running{*next, recorder_.recordingNumber()};
            } else {
                qCWarning(lcRecorder, "Scheduled recording until %s could not start",
                          clockText(next->endMs).c_str());
            }
        }
        now = clock_.wallMs();
        next = nextDue(now);
    }

    std::optional<int64_t> wake = retryAt;
    const auto sooner = [&wake](int64_t at) { wake = wake ? std::min(*wake, at) : at; };
    if (running_) sooner(running_->occurrence.endMs);
    // A start that is due now waits for a dialog: the retry stands for it.
    if (next && next->startMs > now) sooner(next->startMs);
    if (wake) {
        alarm_.arm(*wake);
    } else {
        alarm_.disarm();
    }

    if (running_) {
        setInfo("Scheduled until " + clockText(running_->occurrence.endMs));
    } else if (next) {
        setInfo("Next: " + dayAndClockText(next->startMs));
    } else {
        setInfo({});
    }
    updating_ = false;
}

void Scheduler::setInfo(std::string text) {
    if (text == infoText_) return;
    infoText_ = std::move(text);
    if (infoChanged_) infoChanged_(infoText_);
}
