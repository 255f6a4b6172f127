#include "capture/tnotifythread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "capture/directsounderror.h"
#include "capture/notifyevents.h"
#include "capture/tdirectsoundcapturebuffer.h"

// State shared by the main thread and the notification thread; it outlives the TNotifyThread
// object when the thread had to be left to finish by itself.
struct TNotifyThread::State {
    std::shared_ptr<NotifyEvents> events = std::make_shared<NotifyEvents>();
    TNotifyCallback callback;
    TDirectSoundCaptureBuffer* buffer = nullptr;
    std::atomic<bool> terminated{false};
    std::atomic<bool> finished{false};
    std::atomic<int> lastIndex{-1};
    bool inCallback = false;  // main thread only
};

TNotifyThread::TNotifyThread(TDirectSoundCaptureBuffer* buffer, TNotifyCallback callback, int count,
                             const uint32_t* offsets)
    : buffer_(buffer) {
    if (count + 1 > kMaxWaitObjects)
        throw EDirectSoundWrapperError("Notification positions exceed maximum of " +
                                       std::to_string(kMaxWaitObjects));
    if (!buffer || count < 0 || (count > 0 && !offsets)) CheckResult(DSERR_INVALIDPARAM);

    state_ = std::make_shared<State>();
    state_->callback = std::move(callback);
    state_->buffer = buffer;
    buffer->setPlatformNotifications(std::vector<uint32_t>(offsets, offsets + count),
                                     state_->events);
    thread_ = std::thread(run, state_);
}

TNotifyThread::~TNotifyThread() {
    state_->terminated = true;
    state_->events->stop();
    buffer_->clearPlatformNotifications(state_->events);
    if (state_->inCallback) {
        // Freed from inside our own callback: the thread waits for that very call to return.
        thread_.detach();
        return;
    }
    while (!state_->finished) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!state_->finished) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread_.join();
}

int TNotifyThread::LastIndex() const {
    return state_->lastIndex;
}

bool TNotifyThread::Finished() const {
    return state_->finished;
}

void TNotifyThread::run(std::shared_ptr<State> state) {
    while (!state->terminated) {
        const int index = state->events->waitAny();
        if (index == NotifyEvents::kStopped || state->terminated) continue;
        state->lastIndex = index;

        QCoreApplication* app = QCoreApplication::instance();
        if (!app) break;
        bool failed = false;
        const bool delivered = QMetaObject::invokeMethod(
            app,
            [state, index, &failed] {
                state->inCallback = true;
                try {
                    state->callback(state->buffer, index);
                } catch (...) {
                    // The callback broke its contract of not throwing (CaptureSession's
                    // catches the block processing's errors): stop calling it.
                    failed = true;
                }
                state->inCallback = false;
            },
            Qt::BlockingQueuedConnection);
        if (!delivered || failed) break;
    }
    state->finished = true;
}
