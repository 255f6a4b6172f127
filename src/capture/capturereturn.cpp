#include "capture/capturefeed_p.h"
#include "soundserver/pulseconnection.h"

// A stream that went away (its server or its source), strayed to another source, or is being
// moved to a chosen one, and its return. Every function here runs with the mainloop lock held.

using namespace feedtiming;

void CaptureFeed::streamFailed() {
    dropQueries();
    PulseConnection& connection = PulseConnection::instance();
    if (connection.ready()) {
        // The server is there but the stream went: its source was removed (or refused a
        // reconnection because it is still missing). It is reopened on that source only. A
        // server that came back without the source is back all the same.
        if (source) deviceGone = true;
        if (serverLost && lost) {
            lastOutageMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lostAt)
                    .count();
            serverLost = false;
            ++returns;
        }
    } else if (!serverLost) {
        serverLost = true;
    }
    if (!lost) {
        lost = true;
        lostAt = Clock::now();
        // What the server had not delivered yet is gone with it; the time until the stream is
        // back is silence.
        if (running && gap != Gap::Idle) {
            if (gap == Gap::None) gapStarts();
            gap = Gap::Idle;
        }
        // A new loss is looked at at once; a reconnection refused again waits for the next
        // tick, so that a source that stays away is not asked for in a loop.
        if (tick) connection.restartTimer(tick, 0);
    }
}

void CaptureFeed::streamReadyAgain() {
    if (!lost) return;
    lost = false;
    const int64_t outageMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lostAt).count();
    if (deviceGone) {
        lastDeviceOutageMs = outageMs;
        deviceGone = false;
        ++deviceReturns;
    }
    if (!serverLost) return;
    lastOutageMs = outageMs;
    serverLost = false;
    ++returns;
}

void CaptureFeed::reopen() {
    pa_context* context = PulseConnection::instance().readyContext();
    if (!context) return;
    if (connect(context, source ? source->c_str() : nullptr) != PA_OK && source)
        deviceGone = true;
}

// The stream left its source behind the program's back: from here on it carries another
// device's sound, which never reaches the ring. It is given up like a stream whose source went
// away, and the tick reopens it on its own source.
void CaptureFeed::strayedOff() {
    strayed = true;
    streamFailed();
    deviceGone = true;
}

void CaptureFeed::retarget(const std::string& name) {
    source = name;
    retargeting = streamReady();
    if (!retargeting) return;
    const auto now = Clock::now();
    retargetBy = now + kRetargetWait;
    if (tick) PulseConnection::instance().restartTimer(tick, nextTick(now));
}

void CaptureFeed::checkRetarget(Clock::time_point now) {
    if (!retargeting) return;
    const char* name = streamReady() ? pa_stream_get_device_name(stream) : nullptr;
    if (!name || !source || *source == name) {
        retargeting = false;
        return;
    }
    if (now < retargetBy) return;
    retargeting = false;
    strayed = true;
    streamFailed();
    deviceGone = false;  // not unplugged: chosen elsewhere
}
