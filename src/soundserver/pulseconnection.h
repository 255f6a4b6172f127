#pragma once
// The process's one connection to the sound server, for the platform code of capture, the mixer
// and playback (this header carries libpulse types: it is included by .cpp files and by headers
// private to one of those folders, never by a public header).
//
// Threads: one pa_threaded_mainloop thread, started lazily by the first instance() call, runs
// every libpulse callback with the mainloop lock held. Any other thread takes that lock (Lock
// below) around every libpulse call; the mainloop thread itself never takes it (it already
// holds it inside callbacks). Lock order: the mainloop lock before any lock of ours, never the
// other way round.
//
// A server may go away at any time (killed, restarted by the desktop). The context then fails
// and every stream on it with it; libpulse calls on a failed context or stream may abort the
// process, so callers check the state first. The context is replaced by a new one on the next
// call of context() (blocking) or readyContext() (never blocking, for the mainloop thread).

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <string>

#include "soundserver/soundservererror.h"

class PulseConnection {
public:
    static PulseConnection& instance();

    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Holds the mainloop lock for its lifetime. Never on the mainloop thread.
    class Lock {
    public:
        explicit Lock(PulseConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        PulseConnection& connection_;
    };

    pa_threaded_mainloop* mainloop() const { return loop_; }

    // Lock held. The connected context, connecting (again, after a failure) when needed;
    // nullptr when no server answers. Blocks while connecting.
    pa_context* context();

    // Lock held, never blocks: the connected context, or nullptr while there is none. When the
    // context has failed, starts connecting a new one (at most every kRetryUsec), whose
    // readiness later callers see. Safe on the mainloop thread, outside the context's own
    // callbacks.
    pa_context* readyContext();
    // Lock held. True while the context is connected.
    bool ready() const { return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY; }
    // Increases each time a new context becomes ready.
    uint64_t generation() const { return generation_; }

    // Lock held. A timer on the mainloop that runs callback after delayUsec of the monotonic
    // clock; independent of any context, so it survives a server that goes away.
    pa_time_event* newTimer(pa_usec_t delayUsec, pa_time_event_cb_t callback, void* userdata);
    void restartTimer(pa_time_event* timer, pa_usec_t delayUsec);
    void freeTimer(pa_time_event* timer);

    // Lock held. Waits for op to finish (or the connection to fail), then releases it. False
    // when the operation did not complete.
    bool complete(pa_operation* op);

    // Lock held. Blocks until a callback calls signal().
    void wait();
    // From a callback (mainloop thread): wakes every wait().
    void signal() noexcept;

    // Lock held. The last libpulse error of the context (PA_ERR_*), PA_ERR_CONNECTIONREFUSED
    // when there is no context.
    int lastError() const;

private:
    PulseConnection();
    ~PulseConnection();
    void dropContext();
    // Creates context_ and starts connecting it; false when that failed at once.
    bool startConnecting();
    static void stateChanged(pa_context* context, void* userdata);

    static constexpr pa_usec_t kRetryUsec = 250 * PA_USEC_PER_MSEC;

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_usec_t lastAttempt_ = 0;
    uint64_t generation_ = 0;
    bool connected_ = false;   // a context has been ready since the last loss was logged
    bool lostLogged_ = false;  // the current loss (or absence) of the server has been logged
};

// What a libpulse error (PA_ERR_*) means for the user; PA_OK is SoundError::None.
SoundError soundErrorForPulse(int error);

// Raises SoundServerError for error, with failed (what failed, in the user's words), the
// libpulse code and pa_strerror's text; PA_OK (a call failed without saying why) is
// SoundError::Other.
[[noreturn]] void throwPulseError(int error, const std::string& failed);
