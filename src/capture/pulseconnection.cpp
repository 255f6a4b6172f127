/*
 * Keeps one libpulse context alive on a threaded mainloop and turns its asynchronous calls into
 * blocking ones. A caller takes the lock, gets a ready context, starts an operation and sleeps
 * until a callback signals. One signal serves all waiters and says nothing about its cause, so the
 * loops here read the state again after each wake-up. Failures end as PA_ERR_* numbers, which the
 * last two functions turn into result codes and exceptions.
 */
#include "capture/pulseconnection_p.h"

#include <memory>

#include "capture/directsounderror.h"

// The mainloop thread enters this file only through the context's state callback, which just
// signals. Everything else runs on the calling thread with the mainloop lock held.

namespace {
void contextStateChanged(pa_context*, void* userdata) {
    static_cast<PulseConnection*>(userdata)->signal();
}
}  // namespace

PulseConnection& PulseConnection::instance() {
    // Lives until the process ends; created on first use so that a program without sound
    // never starts the mainloop thread.
    static PulseConnection connection;
    return connection;
}

PulseConnection::PulseConnection() {
    loop_ = pa_threaded_mainloop_new();
    pa_threaded_mainloop_set_name(loop_, "kestrova-pulse");
    pa_threaded_mainloop_start(loop_);
}

// The context goes under the lock, but the lock is released before the stop: stopping joins the
// mainloop thread, which needs that lock to finish.
PulseConnection::~PulseConnection() {
    pa_threaded_mainloop_lock(loop_);
    dropContext();
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

PulseConnection::Lock::Lock(PulseConnection& connection) : connection_(connection) {
    pa_threaded_mainloop_lock(connection_.loop_);
}

PulseConnection::Lock::~Lock() {
    pa_threaded_mainloop_unlock(connection_.loop_);
}

void PulseConnection::dropContext() {
    if (!context_) return;
    // Detached first, because disconnecting changes the state and would call back.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

pa_context* PulseConnection::context() {
    if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) return context_;
    dropContext();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Kestrova");
    if (!context_) return nullptr;
    pa_context_set_state_callback(context_, contextStateChanged, this);
    // Without autospawn, a missing server makes the connect fail instead of starting one.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        dropContext();
        return nullptr;
    }
    // The state is read before sleeping, so a change that has already happened is not waited for.
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) return context_;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            dropContext();
            return nullptr;
        }
        wait();
    }
}

bool PulseConnection::complete(pa_operation* op) {
    if (!op) return false;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
        // A failed context brings no more replies; without this check the wait might not end.
        if (!context_ || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
            pa_operation_cancel(op);
            break;
        }
        wait();
    }
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
}

void PulseConnection::wait() {
    // Releases the mainloop lock while asleep and holds it again on return, so state read earlier
    // may be stale.
    pa_threaded_mainloop_wait(loop_);
}

void PulseConnection::signal() {
    pa_threaded_mainloop_signal(loop_, 0);
}

int PulseConnection::lastError() const {
    // After a failed connect the context is already dropped, so the answer is connection refused,
    // whatever the cause.
    return context_ ? pa_context_errno(context_) : PA_ERR_CONNECTIONREFUSED;
}

int32_t resultForPulseError(int error) {
    switch (error) {
        case PA_OK:
            return DS_OK;
        case PA_ERR_CONNECTIONREFUSED:
        case PA_ERR_CONNECTIONTERMINATED:
        case PA_ERR_INVALIDSERVER:
        case PA_ERR_NOENTITY:
        case PA_ERR_KILLED:
            return DSERR_NODRIVER;
        case PA_ERR_NOTSUPPORTED:
            return DSERR_BADFORMAT;
        case PA_ERR_BUSY:
            return DSERR_ALLOCATED;
        case PA_ERR_INVALID:
            return DSERR_INVALIDPARAM;
        default:
            return DSERR_GENERIC;
    }
}

void throwPulseError(int error) {
    int32_t code = resultForPulseError(error);
    // An exception must not carry the success code.
    if (code == DS_OK) code = DSERR_GENERIC;
    std::string message = directSoundErrorMessage(code);
    const char* serverText = error != PA_OK ? pa_strerror(error) : nullptr;
    if (serverText && *serverText) message += std::string("\r") + serverText;
    throw EDirectSoundError(message, code);
}
