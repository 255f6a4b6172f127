#pragma once
// The notification events of one capture buffer: the feeding side signals position i each time
// the write position passes notification offset i; the receiver on the main thread takes them.
//
// Threads: signal() from the feeding side (the sound server's thread, or the main thread when
// a returned range lets waiting audio in), take() and stop() from the main thread. One mutex
// guards the queue and the flags; the wake-up function is called without it.
//
// Unlike auto-reset events, signals are counted, in order: every pass of an offset is taken
// exactly once. The wake-up function is called for a signal only when no wake-up is
// outstanding, that is when the receiver has emptied the queue since the last one: a burst of
// positions costs one wake-up, and a position signalled while the receiver works is never
// missed.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

class NotifyEvents {
public:
    static constexpr int kStopped = -1;
    static constexpr int kNone = -2;

    NotifyEvents() = default;
    // wake is called on the signalling thread; it must only hand over (post), never block.
    explicit NotifyEvents(std::function<void()> wake) : wake_(std::move(wake)) {}

    void signal(int index) {
        bool wake = false;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (stopped_) return;
            pending_.push_back(index);
            if (!wakeOutstanding_) wake = wakeOutstanding_ = true;
        }
        if (wake && wake_) wake_();
    }

    // Stays stopped: take() answers kStopped from now on.
    void stop() {
        std::lock_guard<std::mutex> guard(mutex_);
        stopped_ = true;
        pending_.clear();
    }

    // The oldest signalled position index (consumed), kNone when there is none, or kStopped.
    // more tells whether others are still waiting; when none are, the next signal wakes again.
    int take(bool& more) {
        std::lock_guard<std::mutex> guard(mutex_);
        more = false;
        if (stopped_) return kStopped;
        if (pending_.empty()) {
            wakeOutstanding_ = false;
            return kNone;
        }
        const int index = pending_.front();
        pending_.pop_front();
        more = !pending_.empty();
        if (!more) wakeOutstanding_ = false;
        return index;
    }

private:
    const std::function<void()> wake_;
    std::mutex mutex_;
    std::deque<int> pending_;
    bool wakeOutstanding_ = false;
    bool stopped_ = false;
};
