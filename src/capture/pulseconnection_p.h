#pragma once
// The process's one connection to the sound server, for the platform code of this library
// only (this header carries libpulse types and is included by .cpp files, never by a public
// header).
//
// Threads: one pa_threaded_mainloop thread, started lazily by the first instance() call, runs
// every libpulse callback with the mainloop lock held. Any other thread takes that lock (Lock
// below) around every libpulse call; the mainloop thread itself never takes it (it already
// holds it inside callbacks). Lock order: the mainloop lock before any lock of ours, never the
// other way round.

#include <pulse/pulseaudio.h>

#include <cstdint>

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

    // Lock held. Waits for op to finish (or the connection to fail), then releases it. False
    // when the operation did not complete.
    bool complete(pa_operation* op);

    // Lock held. Blocks until a callback calls signal().
    void wait();
    // From a callback (mainloop thread): wakes every wait().
    void signal();

    // Lock held. The last libpulse error of the context (PA_ERR_*), PA_ERR_CONNECTIONREFUSED
    // when there is no context.
    int lastError() const;

private:
    PulseConnection();
    ~PulseConnection();
    void dropContext();

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

// Maps a libpulse error (PA_ERR_*) onto the result codes of directsounderror.h: no server or no
// such device -> DSERR_NODRIVER, format refused -> DSERR_BADFORMAT, busy -> DSERR_ALLOCATED,
// invalid argument -> DSERR_INVALIDPARAM, anything else -> DSERR_GENERIC.
int32_t resultForPulseError(int error);

// Raises EDirectSoundError for error (DSERR_GENERIC when error is PA_OK: a call failed without
// saying why).
[[noreturn]] void throwPulseError(int error);
