/*
 * Keeps one libpulse context on a threaded mainloop and lets other threads make blocking requests
 * on it. A caller takes Lock, gets a context from context(), starts an operation and hands it to
 * complete(), which sleeps until something signals or a Deadline runs out. The state callback and
 * the deadline timer run on the mainloop thread, record what happened and signal; the waiting
 * loops then read the state afresh. A timeout is kept in timedOut_, which lastError() reports
 * ahead of the context's own error.
 */
#include "soundserver/pulseconnection.h"
#include "soundserver/callbackbarrier.h"

#include <memory>

#include "common/logging.h"
#include "soundserver/soundservererror.h"

// The mainloop thread enters this file through the context's state callback (counts a new
// ready context and signals) and through readyContext() from its timers. Everything runs with
// the mainloop lock held.

void PulseConnection::stateChanged(pa_context* context, void* userdata) {
    callbackBarrier("stateChanged", [&] {
        auto* connection = static_cast<PulseConnection*>(userdata);
        // A state change of a context other than the current one wakes the waiters but leaves
        // generation_ and the flags alone.
        if (context != connection->context_) {
            connection->signal();
            return;
        }
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) {
            // Two contexts ready one after the other give 1, then 2: a saved number that differs
            // shows that the context was replaced meanwhile.
            ++connection->generation_;
            if (connection->lostLogged_) {
                qCInfo(lcSoundServer, "Connected to the sound server again (%s)",
                       pa_context_get_server(context));
            } else {
                qCDebug(lcSoundServer, "Connected to the sound server (%s)",
                        pa_context_get_server(context));
            }
            connection->lostLogged_ = false;
            connection->connected_ = true;
        } else if (!PA_CONTEXT_IS_GOOD(state) && !connection->lostLogged_) {
            // Told once for each loss: the attempts to connect again fail quietly until one works.
            const char* text = pa_strerror(pa_context_errno(context));
            // connected_ still tells how things stood before this failure, which separates a
            // server that went away from one that never answered; it is cleared only after the
            // message.
            if (connection->connected_) {
                qCWarning(lcSoundServer, "Lost the sound server: %s", text);
            } else {
                qCWarning(lcSoundServer, "No sound server answers: %s", text);
            }
            connection->lostLogged_ = true;
            connection->connected_ = false;
        }
        connection->signal();
    });
}

PulseConnection& PulseConnection::instance() {
    // Lives until the process ends; created on first use so that a program without sound
    // never starts the mainloop thread.
    static PulseConnection connection;
    return connection;
}

PulseConnection::PulseConnection() {
    // Without its thread (no memory, no thread to be had) there is no sound server to reach:
    // every request then fails as it does with no server running.
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) {
        qCWarning(lcSoundServer, "Creating the sound server's mainloop failed");
        return;
    }
    pa_threaded_mainloop_set_name(loop_, "kestrova-pulse");
    if (pa_threaded_mainloop_start(loop_) < 0) {
        qCWarning(lcSoundServer, "Starting the sound server's mainloop thread failed");
        // With loop_ null again, Lock, the timers, wait() and signal() do nothing and
        // startConnecting() returns false, so context() gives nullptr.
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }
}

PulseConnection::~PulseConnection() {
    if (!loop_) return;
    // The thread is still running, so the context is dropped under the lock. The lock must be
    // released before the stop, which waits for the thread to end, and the thread needs the lock
    // for that.
    pa_threaded_mainloop_lock(loop_);
    dropContext();
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

PulseConnection::Lock::Lock(PulseConnection& connection) : connection_(connection) {
    if (connection_.loop_) pa_threaded_mainloop_lock(connection_.loop_);
}

PulseConnection::Lock::~Lock() {
    if (connection_.loop_) pa_threaded_mainloop_unlock(connection_.loop_);
}

void PulseConnection::dropContext() {
    if (!context_) return;
    // The callback goes first: disconnecting moves the context to its terminated state, and
    // stateChanged() would log our own disconnect as a lost server.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

bool PulseConnection::startConnecting() {
    dropContext();
    if (!loop_) return false;
    // Noted before the outcome is known, so a failed attempt also holds back the next one in
    // readyContext().
    lastAttempt_ = pa_rtclock_now();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Kestrova");
    if (!context_) return false;
    pa_context_set_state_callback(context_, stateChanged, this);
    // Success here means only that connecting has begun; the outcome arrives later through
    // stateChanged(). The flag keeps libpulse from starting a server of its own.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        dropContext();
        return false;
    }
    return true;
}

pa_context* PulseConnection::readyContext() {
    if (context_) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) return context_;
        if (PA_CONTEXT_IS_GOOD(state)) return nullptr;  // still connecting
    }
    // With an attempt at 0 ms that failed at 100 ms, a call at 200 ms does nothing and one at 250
    // ms starts the next. Even then the answer is nullptr, because the new context needs the
    // mainloop to run before it can be ready.
    if (pa_rtclock_now() - lastAttempt_ >= kRetryUsec) startConnecting();
    return nullptr;
}

pa_time_event* PulseConnection::newTimer(pa_usec_t delayUsec, pa_time_event_cb_t callback,
                                         void* userdata) {
    if (!loop_) return nullptr;
    // A wall-clock deadline is turned into a monotonic one when the timer is armed, so a clock
    // that jumps later does not move it.
    struct timeval when;
    pa_timeval_add(pa_gettimeofday(&when), delayUsec);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    return api->time_new(api, &when, callback, userdata);
}

// Counts delayUsec from now, whatever was left of the former deadline, and also sets a timer going
// again that has already fired.
void PulseConnection::restartTimer(pa_time_event* timer, pa_usec_t delayUsec) {
    if (!loop_ || !timer) return;
    struct timeval when;
    pa_timeval_add(pa_gettimeofday(&when), delayUsec);
    pa_threaded_mainloop_get_api(loop_)->time_restart(timer, &when);
}

void PulseConnection::freeTimer(pa_time_event* timer) {
    if (loop_ && timer) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
}

pa_context* PulseConnection::context() {
    // Cleared so that lastError() speaks of this call and not of an earlier timeout.
    timedOut_ = false;
    if (context_) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) return context_;
        // A failed context is replaced; one that is connecting (a reconnection started by the
        // mainloop thread) is waited for.
        if (!PA_CONTEXT_IS_GOOD(state) && !startConnecting()) return nullptr;
    } else if (!startConnecting()) {
        return nullptr;
    }
    // Created outside the loop: the context signals at each step of connecting, and the 2000 ms
    // cover all the steps together.
    Deadline deadline(*this, kConnectDeadlineUsec);
    for (;;) {
        // Waiting releases the lock, so another thread may have dropped or replaced the context;
        // context_ is therefore read again in each round.
        if (!context_) return nullptr;
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) return context_;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            dropContext();
            return nullptr;
        }
        if (!deadline.wait()) {
            // A server that accepts the connection and then says nothing: stopped or stuck.
            requestTimedOut("Connecting to the sound server");
            // timedOut_ is already set, so lastError() still gives PA_ERR_TIMEOUT with the context
            // gone.
            dropContext();
            return nullptr;
        }
    }
}

bool PulseConnection::complete(pa_operation* op) {
    if (!op) return false;
    timedOut_ = false;
    Deadline deadline(*this);
    // signal() wakes every waiter whatever the event, so the operation's state is tested again
    // after each wake-up. The operation's own callback has to call signal(), or this loop may
    // sleep on until the deadline although the answer is there.
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
        if (!context_ || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
            pa_operation_cancel(op);
            break;
        }
        if (!deadline.wait()) {
            // Cancelled, its callback is never called: the caller's data may go.
            pa_operation_cancel(op);
            requestTimedOut("A request to the sound server");
            break;
        }
    }
    // Read before the release, which may free op. A cancelled operation is not PA_OPERATION_DONE,
    // so both early exits give false.
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    if (done) silenceLogged_ = false;
    return done;
}

void PulseConnection::requestTimedOut(const char* what) {
    timedOut_ = true;
    // Only the message is held back; timedOut_ is set for every timeout.
    if (silenceLogged_) return;
    silenceLogged_ = true;
    qCWarning(lcSoundServer,
              "%s got no answer within %d ms; given up (the server is stopped or "
              "overloaded)",
              what, int(kReplyDeadlineUsec / PA_USEC_PER_MSEC));
}

PulseConnection::Deadline::Deadline(PulseConnection& connection, pa_usec_t usec)
    : connection_(connection) {
    // The timer keeps a pointer to this object, which must therefore stay where it is until the
    // destructor frees the timer.
    timer_ = connection_.newTimer(usec, fire, this);
}

PulseConnection::Deadline::~Deadline() {
    // Needs the lock held: fire() cannot be running then, nor run later on an object that is gone.
    connection_.freeTimer(timer_);
}

bool PulseConnection::Deadline::wait() {
    // True means only that something signalled. When the timer fires during a wait, that wait
    // still returns true, so the caller looks at its state once more before the next call returns
    // false.
    if (passed_) return false;
    connection_.wait();
    return true;
}

void PulseConnection::Deadline::fire(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                     void* userdata) {
    callbackBarrier("deadline", [&] {
        auto* deadline = static_cast<Deadline*>(userdata);
        deadline->passed_ = true;
        deadline->connection_.signal();
    });
}

void PulseConnection::wait() {
    // Releases the lock while asleep and takes it again before returning, so anything the lock
    // protects may have changed. Without a mainloop it returns at once.
    if (loop_) pa_threaded_mainloop_wait(loop_);
}

void PulseConnection::signal() noexcept {
    // The 0 lets the callback go on without waiting for a woken thread to acknowledge; that thread
    // continues once the lock is free.
    if (loop_) pa_threaded_mainloop_signal(loop_, 0);
}

int PulseConnection::lastError() const {
    // Comes first because the deadline is our own: the context's error code knows nothing of it.
    if (timedOut_) return PA_ERR_TIMEOUT;
    return context_ ? pa_context_errno(context_) : PA_ERR_CONNECTIONREFUSED;
}

SoundError soundErrorForPulse(int error) {
    switch (error) {
        case PA_OK:
            return SoundError::None;
        case PA_ERR_CONNECTIONREFUSED:
        case PA_ERR_INVALIDSERVER:
            return SoundError::NoServer;
        case PA_ERR_CONNECTIONTERMINATED:
            return SoundError::ServerLost;
        case PA_ERR_NOENTITY:
            return SoundError::NoSuchDevice;
        case PA_ERR_KILLED:
            return SoundError::DeviceGone;
        case PA_ERR_NOTSUPPORTED:
            return SoundError::FormatRefused;
        case PA_ERR_BUSY:
            return SoundError::Busy;
        case PA_ERR_TIMEOUT:
            return SoundError::TimedOut;
        case PA_ERR_ACCESS:
        case PA_ERR_AUTHKEY:
            return SoundError::Refused;
        case PA_ERR_INVALID:
        case PA_ERR_TOOLARGE:
            return SoundError::InvalidArgument;
        case PA_ERR_BADSTATE:
            return SoundError::InvalidCall;
        case PA_ERR_NOEXTENSION:
        case PA_ERR_OBSOLETE:
        case PA_ERR_NOTIMPLEMENTED:
            return SoundError::Unsupported;
        // Codes without words of their own end here; throwPulseError() still passes on the number
        // and libpulse's text.
        default:
            return SoundError::Other;
    }
}

void throwPulseError(int error, const std::string& failed) {
    const SoundError kind = soundErrorForPulse(error);
    // PA_OK gets no text, as libpulse's word for it would read like success inside a failure
    // message. A null text becomes an empty one, since a std::string must not be built from null.
    const char* serverText = error != PA_OK ? pa_strerror(error) : nullptr;
    throw SoundServerError(kind == SoundError::None ? SoundError::Other : kind, failed, error,
                           serverText ? serverText : "");
}
