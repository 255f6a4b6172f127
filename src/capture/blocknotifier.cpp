#include "capture/blocknotifier.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <string>
#include <vector>

#include "capture/capturestream.h"
#include "capture/notifyevents.h"
#include "common/logging.h"
#include "common/textutils.h"
#include "soundserver/soundservererror.h"

// Everything but post() runs on the main thread; post() also runs on the feeding side, inside
// NotifyEvents::signal. The state outlives the BlockNotifier object while a callback that freed
// it is still running.
struct BlockNotifier::State {
    std::shared_ptr<NotifyEvents> events;
    NotifyCallback callback;
    CaptureStream* buffer = nullptr;
    bool terminated = false;
    bool finished = false;
    int lastIndex = -1;
    bool inCallback = false;
    bool deferred = false;  // a delivery arrived while the callback ran a nested loop
};

BlockNotifier::BlockNotifier(CaptureStream* buffer, NotifyCallback callback, int count,
                             const uint32_t* offsets)
    : buffer_(buffer) {
    if (count + 1 > kMaxWaitObjects)
        throw CaptureWrapperError("Notification positions exceed maximum of " +
                                       std::to_string(kMaxWaitObjects));
    if (!buffer || count < 0 || (count > 0 && !offsets))
        throwSoundError(SoundError::InvalidArgument, "Setting the ring's notification positions");

    state_ = std::make_shared<State>();
    state_->callback = std::move(callback);
    state_->buffer = buffer;
    const std::weak_ptr<State> weak = state_;
    state_->events = std::make_shared<NotifyEvents>([weak] { post(weak); });
    buffer->setPlatformNotifications(std::vector<uint32_t>(offsets, offsets + count),
                                     state_->events);
}

BlockNotifier::~BlockNotifier() {
    state_->terminated = true;
    state_->events->stop();
    buffer_->clearPlatformNotifications(state_->events);
    // From inside the callback, delivering ends when that call returns.
    if (!state_->inCallback) state_->finished = true;
}

int BlockNotifier::LastIndex() const {
    return state_->lastIndex;
}

bool BlockNotifier::Finished() const {
    return state_->finished;
}

void BlockNotifier::post(const std::weak_ptr<State>& state) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [state] {
            if (const std::shared_ptr<State> alive = state.lock()) deliver(alive);
        },
        Qt::QueuedConnection);
}

void BlockNotifier::deliver(const std::shared_ptr<State>& state) {
    if (state->terminated) return;
    if (state->inCallback) {
        state->deferred = true;
        return;
    }
    bool more = false;
    const int index = state->events->take(more);
    if (index < 0) return;
    state->lastIndex = index;
    state->inCallback = true;
    bool failed = false;
    try {
        state->callback(state->buffer, index);
    } catch (...) {
        // The callback broke its contract of not throwing (CaptureSession's catches the block
        // processing's errors): stop calling it.
        qCWarning(lcCapture, "A block handler failed; no more blocks are handed on: %s",
                  exceptionText(std::current_exception()).c_str());
        failed = true;
    }
    state->inCallback = false;
    if (failed) {
        state->terminated = true;
        state->events->stop();
    }
    if (state->terminated) {
        state->finished = true;
        return;
    }
    if (more || state->deferred) {
        state->deferred = false;
        post(state);
    }
}
