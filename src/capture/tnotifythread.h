#pragma once
// The thread that turns a capture buffer's notification events into calls on the main thread.
//
// Threads: created and destroyed on the main thread; its own thread only waits on the events
// and runs the callback on the main thread through a blocking queued call, so callbacks never
// overlap and always run on the main thread (also inside modal dialogs' nested loops). Shared
// with the thread: the termination request and the last index (atomics) and the events (their
// own lock).

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class TDirectSoundCaptureBuffer;

// Called on the main thread with the buffer and the index of the notification offset passed.
using TNotifyCallback = std::function<void(TDirectSoundCaptureBuffer* buffer, int index)>;

constexpr int kMaxWaitObjects = 64;

class TNotifyThread {
public:
    // Registers count offsets (bytes from the start of the ring) with buffer and starts the
    // thread. Raises EDirectSoundWrapperError "Notification positions exceed maximum of 64" when
    // count + 1 exceeds 64 (checked first), EDirectSoundError for offsets outside the ring.
    TNotifyThread(TDirectSoundCaptureBuffer* buffer, TNotifyCallback callback, int count,
                  const uint32_t* offsets);
    // Ends the thread, processing the main thread's events while it waits (the thread may be
    // blocked in a call the main thread has yet to run). Main thread only. When called from
    // inside this thread's own callback it cannot wait: the thread then ends by itself as soon
    // as that callback returns.
    ~TNotifyThread();

    TNotifyThread(const TNotifyThread&) = delete;
    TNotifyThread& operator=(const TNotifyThread&) = delete;

    // Index of the last offset passed, -1 before the first.
    int LastIndex() const;
    // True once the thread body has ended (after termination, or after a callback raised).
    bool Finished() const;

private:
    struct State;
    static void run(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
    TDirectSoundCaptureBuffer* buffer_;
    std::thread thread_;
};
