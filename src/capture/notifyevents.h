#pragma once
// The notification events of one capture buffer: the feeding side signals position i each time
// the write position passes notification offset i; the notification thread waits for them.
//
// Threads: signal() from the feeding (sound-server) thread, waitAny() from the notification
// thread, stop() from the main thread. One mutex guards the queue and the stop flag.
//
// Unlike auto-reset events, signals are counted, in order: every pass of an offset yields
// exactly one wake-up, even when the waiter was busy while several offsets were passed.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

class NotifyEvents {
public:
    static constexpr int kStopped = -1;

    void signal(int index) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            pending_.push_back(index);
        }
        changed_.notify_all();
    }

    // The stop event: manual reset, stays signalled.
    void stop() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }

    // Blocks until a position is signalled or stop() was called. Returns the oldest signalled
    // position index (and consumes it), or kStopped; stop wins over pending positions.
    int waitAny() {
        std::unique_lock<std::mutex> guard(mutex_);
        changed_.wait(guard, [this] { return stopped_ || !pending_.empty(); });
        if (stopped_) return kStopped;
        const int index = pending_.front();
        pending_.pop_front();
        return index;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<int> pending_;
    bool stopped_ = false;
};
