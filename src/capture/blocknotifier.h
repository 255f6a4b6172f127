#pragma once
// Turns a capture buffer's notification events into calls on the main thread.
//
// Threads: created and destroyed on the main thread. The feeding side signals a position and,
// unless a wake-up is already on its way, posts one queued call to the main thread (one
// hand-over per block, no thread of its own in between); the main thread runs the callback
// there once per position, in order, never two at once (a call that arrives while the callback
// runs a nested event loop is deferred until it returns), also inside modal dialogs' nested
// loops, and posts itself again while positions are waiting, so other events are served
// between two blocks. Shared with the feeding side: the events (their own lock).

#include <cstdint>
#include <functional>
#include <memory>

class CaptureStream;

// Called on the main thread with the buffer and the index of the notification offset passed.
using NotifyCallback = std::function<void(CaptureStream* buffer, int index)>;

constexpr int kMaxWaitObjects = 64;

class BlockNotifier {
public:
    // Registers count offsets (bytes from the start of the ring) with buffer and starts
    // delivering. Raises CaptureWrapperError "Notification positions exceed maximum of 64"
    // when count + 1 exceeds 64 (checked first), SoundServerError for offsets outside the ring.
    BlockNotifier(CaptureStream* buffer, NotifyCallback callback, int count,
                  const uint32_t* offsets);
    // Stops delivering: no callback starts afterwards; positions not yet delivered are dropped.
    // Main thread only; may be called from inside this object's own callback, which then
    // finishes normally.
    ~BlockNotifier();

    BlockNotifier(const BlockNotifier&) = delete;
    BlockNotifier& operator=(const BlockNotifier&) = delete;

    // Index of the last offset passed, -1 before the first.
    int LastIndex() const;
    // True once delivering has ended (after termination, or after a callback raised).
    bool Finished() const;

private:
    struct State;
    static void post(const std::weak_ptr<State>& state);
    static void deliver(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;
    CaptureStream* buffer_;
};
