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

    // How long a caller waits for the server's answer to one request, and for a new context to
    // connect: a stopped or overloaded server must not hold up the caller (the window's thread)
    // for libpulse's own 30 s.
    static constexpr pa_usec_t kReplyDeadlineUsec = 500 * PA_USEC_PER_MSEC;
    static constexpr pa_usec_t kConnectDeadlineUsec = 2000 * PA_USEC_PER_MSEC;

    // Lock held. Waits as wait() does, for a limited time from its creation: the mainloop
    // thread signals once it has passed.
    class Deadline {
    public:
        explicit Deadline(PulseConnection& connection, pa_usec_t usec = kReplyDeadlineUsec);
        ~Deadline();
        Deadline(const Deadline&) = delete;
        Deadline& operator=(const Deadline&) = delete;
        // Waits for the next signal; false, without waiting, once the deadline has passed.
        bool wait();

    private:
        static void fire(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv,
                         void* userdata);
        PulseConnection& connection_;
        pa_time_event* timer_ = nullptr;
        bool passed_ = false;
    };

    // Lock held. The connected context, connecting (again, after a failure) when needed;
    // nullptr when no server answers or it does not finish connecting within
    // kConnectDeadlineUsec. Blocks while connecting.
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

    // Lock held. Waits for op to finish (or the connection to fail, or kReplyDeadlineUsec to
    // pass: then op is cancelled and lastError() says PA_ERR_TIMEOUT), then releases it. False
    // when the operation did not complete.
    bool complete(pa_operation* op);

    // Lock held. Blocks until a callback calls signal().
    void wait();
    // From a callback (mainloop thread): wakes every wait().
    void signal() noexcept;

    // Lock held. The last libpulse error of the context (PA_ERR_*), PA_ERR_CONNECTIONREFUSED
    // when there is no context, PA_ERR_TIMEOUT when the last request ran out of time.
    int lastError() const;
    // Lock held. Notes that a request ran out of time (logged once until one completes again).
    void requestTimedOut(const char* what);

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
    bool timedOut_ = false;    // the last request ran out of time
    bool silenceLogged_ = false;  // a request running out of time has been logged
};

// What a libpulse error (PA_ERR_*) means for the user; PA_OK is SoundError::None.
SoundError soundErrorForPulse(int error);

// Raises SoundServerError for error, with failed (what failed, in the user's words), the
// libpulse code and pa_strerror's text; PA_OK (a call failed without saying why) is
// SoundError::Other.
[[noreturn]] void throwPulseError(int error, const std::string& failed);
