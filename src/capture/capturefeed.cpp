#include "capture/capturefeed_p.h"
#include "soundserver/callbackbarrier.h"

#include <algorithm>

#include "capture/appcapture_p.h"
#include <cstring>

#include "capture/notifyevents.h"
#include "soundserver/pulseconnection.h"
#include "capture/blocknotifier.h"

// Threads and locks: see the header. Every function here runs with the mainloop lock held,
// except room(), put() and countLost(), which take the ring mutex themselves.

namespace {

using namespace feedtiming;

// How often the feed looks again while it fills silence or waits for the server to return.
constexpr pa_usec_t kSilenceTickUsec = 125 * PA_USEC_PER_MSEC;
// How often the feed looks again while audio waits for room in the ring.
constexpr pa_usec_t kRoomTickUsec = 50 * PA_USEC_PER_MSEC;
// While stopped it only keeps the stream alive.
constexpr pa_usec_t kStoppedTickUsec = 1000 * PA_USEC_PER_MSEC;

pa_usec_t usecUntil(CaptureFeed::Clock::time_point now, CaptureFeed::Clock::time_point when) {
    if (when <= now) return 0;
    return static_cast<pa_usec_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(when - now).count());
}

}  // namespace

void CaptureFeed::setUp(const WaveFormat& waveFormat, uint32_t ringBytes) {
    format = waveFormat;
    format.byteRate = waveFormat.sampleRate * waveFormat.blockAlign;
    ringSize = ringBytes;
    ring.assign(ringBytes, 0);
    frameBytes = waveFormat.blockAlign;
}

int CaptureFeed::connect(pa_context* context, const char* device) {
    pa_sample_spec sampleSpec;
    sampleSpec.format = PA_SAMPLE_S16LE;
    sampleSpec.rate = format.sampleRate;
    sampleSpec.channels = static_cast<uint8_t>(format.channels);
    // A session manager (PipeWire's) would hand the stream of a named source that goes away
    // to another device without telling: it is to end the stream instead. (PulseAudio's stream
    // rescue does tell, by a move; see moved.)
    pa_proplist* properties = pa_proplist_new();
    if (device) pa_proplist_sets(properties, "node.dont-reconnect", "true");
    stream = pa_stream_new_with_proplist(context, "Kestrova capture", &sampleSpec, nullptr,
                                         properties);
    pa_proplist_free(properties);
    if (!stream) return pa_context_errno(context);
    pa_stream_set_state_callback(stream, stateChanged, this);
    pa_stream_set_read_callback(stream, readable, this);
    pa_stream_set_moved_callback(stream, moved, this);
    pa_stream_set_suspended_callback(stream, suspendedChanged, this);
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
    if (!running) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_START_CORKED);
    if (pa_stream_connect_record(stream, device, &attr, flags) < 0) {
        const int error = pa_context_errno(context);
        release();
        return error == PA_OK ? PA_ERR_UNKNOWN : error;
    }
    return PA_OK;
}

void CaptureFeed::release() {
    dropQueries();
    if (!stream) return;
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_moved_callback(stream, nullptr, nullptr);
    pa_stream_set_suspended_callback(stream, nullptr, nullptr);
    // A stream whose server went away has no context left to disconnect from.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
    suspended = false;
    strayed = false;
}

void CaptureFeed::shutdown() {
    app.reset();
    release();
    PulseConnection::instance().freeTimer(tick);
    tick = nullptr;
}

void CaptureFeed::startTicking() {
    tick = PulseConnection::instance().newTimer(kStoppedTickUsec, ticked, this);
}

void CaptureFeed::dropQueries() {
    for (pa_operation** op : {&sourceQuery, &sinkQuery}) {
        if (!*op) continue;
        if (pa_operation_get_state(*op) == PA_OPERATION_RUNNING) pa_operation_cancel(*op);
        pa_operation_unref(*op);
        *op = nullptr;
    }
}

void CaptureFeed::started(Clock::time_point now) {
    running = true;
    lastArrival = runStart = now;
    fedFrames = lagFrames = 0;
    dropQueries();
    // A gap never reaches back before this run (a stop right after the start fills from here).
    gapStarts();
    // No server: the time until it returns is silence.
    gap = lost ? Gap::Idle : Gap::None;
    // Whether the source is idle decides what the time until its first data is (a monitor
    // wakes up slowly) and what the time up to a stop is.
    idleKnown = false;
    askServer();
    if (app) {
        app->setRunning(true);
        // An application that plays nothing yet: its time is silence from the start.
        appChanged();
    }
    if (tick) PulseConnection::instance().restartTimer(tick, nextTick(now));
}

void CaptureFeed::stopping(Clock::time_point now) {
    // An idle source's silence up to this moment still belongs to the run that ends here. While
    // its (silent) data flows, the gap runs from the last data, and what the server still holds
    // of it (its latency) is silence up to now as well.
    if (gap == Gap::None && idleKnown) {
        gapStarts();
        lagFrames = 0;
    }
    if (gap == Gap::Idle || idleKnown) accrueSilence(now);
    drain();
    running = false;
    if (app) app->setRunning(false);
    gap = Gap::None;
    dropQueries();
}

uint64_t CaptureFeed::room() const {
    std::lock_guard<std::mutex> guard(ringMutex);
    const uint64_t fill = written - consumed;
    const uint64_t cap = ringSize - frameBytes;
    return fill < cap ? cap - fill : 0;
}

void CaptureFeed::put(const uint8_t* data, size_t n) {
    if (n == 0) return;
    uint64_t start;
    {
        std::lock_guard<std::mutex> guard(ringMutex);
        start = written;
    }
    const size_t at = static_cast<size_t>(start % ringSize);
    const size_t first = std::min<size_t>(n, ringSize - at);
    if (data) {
        std::memcpy(ring.data() + at, data, first);
        std::memcpy(ring.data(), data + first, n - first);
    } else {
        std::memset(ring.data() + at, 0, first);
        std::memset(ring.data(), 0, n - first);
    }

    // Offsets passed by this write, in the order the write passed them.
    std::array<std::pair<size_t, int>, kMaxWaitObjects> passed;
    size_t passedCount = 0;
    std::shared_ptr<NotifyEvents> target;
    {
        std::lock_guard<std::mutex> guard(ringMutex);
        written = start + n;
        for (size_t i = 0; i < positions.size(); ++i) {
            const size_t distance = (positions[i] + ringSize - at) % ringSize;
            if (distance < n) passed[passedCount++] = {distance, static_cast<int>(i)};
        }
        target = events;
    }
    if (!target) return;
    std::sort(passed.begin(), passed.begin() + passedCount);
    for (size_t i = 0; i < passedCount; ++i) target->signal(passed[i].second);
}

void CaptureFeed::countLost(uint64_t bytes) {
    std::lock_guard<std::mutex> guard(ringMutex);
    bytesLost += bytes;
}

// Bytes waiting for room in the ring: the stash and the server's queue.
size_t CaptureFeed::queuedBytes() const {
    size_t queued = stash.size() - stashAt;
    if (streamReady() && !strayed) {
        const size_t readable = pa_stream_readable_size(stream);
        if (readable != static_cast<size_t>(-1)) queued += readable;
    }
    return queued;
}

void CaptureFeed::drain() {
    waitingForRoom = false;
    if (streamReady() && !strayed) dropBeyondBacklog();

    while (owedSilence > 0) {
        const uint64_t n = std::min(owedSilence, room());
        if (n == 0) {
            waitingForRoom = true;
            return;
        }
        put(nullptr, static_cast<size_t>(n));
        owedSilence -= n;
    }

    if (stashAt < stash.size()) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(stash.size() - stashAt, room()));
        put(stash.data() + stashAt, n);
        stashAt += n;
        if (stashAt < stash.size()) {
            waitingForRoom = true;
            return;
        }
        stash.clear();
        stashAt = 0;
    }

    while (streamReady() && !strayed) {
        const uint64_t free = room();
        if (free == 0) {
            waitingForRoom = queuedBytes() > 0;
            return;
        }
        const void* data = nullptr;
        size_t length = 0;
        if (pa_stream_peek(stream, &data, &length) < 0 || length == 0) return;
        // A hole (data null) reported by the server becomes silence.
        const auto* bytes = static_cast<const uint8_t*>(data);
        fedFrames += length / frameBytes;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(length, free));
        put(bytes, n);
        if (n < length) {
            if (bytes)
                stash.assign(bytes + n, bytes + length);
            else
                stash.assign(length - n, 0);
            stashAt = 0;
            waitingForRoom = true;
        }
        pa_stream_drop(stream);
        // The stash goes first: the reader may hand room back at any moment (it does not take
        // the mainloop lock to do so), and the next fragment must not overtake the stash.
        if (stashAt < stash.size()) return;
        if (gap == Gap::None && running && pa_stream_readable_size(stream) == 0) measureLag();
    }
}

// When the reader has stayed behind for longer than the backlog, the oldest audio goes.
void CaptureFeed::dropBeyondBacklog() {
    size_t readable = pa_stream_readable_size(stream);
    while (readable != static_cast<size_t>(-1) && readable > backlogCap) {
        const void* data = nullptr;
        size_t length = 0;
        if (pa_stream_peek(stream, &data, &length) < 0 || length == 0) return;
        pa_stream_drop(stream);
        countLost(length);
        fedFrames += length / frameBytes;
        readable -= std::min(readable, length);
    }
}

void CaptureFeed::stateChanged(pa_stream* stream, void* userdata) {
    callbackBarrier("stateChanged", [&] {
        auto* feed = static_cast<CaptureFeed*>(userdata);
        PulseConnection::instance().signal();
        if (stream != feed->stream) return;
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY)
            feed->streamReadyAgain();
        else if (!PA_STREAM_IS_GOOD(state))
            feed->streamFailed();
    });
}

void CaptureFeed::readable(pa_stream*, size_t bytes, void* userdata) {
    callbackBarrier("readable", [&] {
        auto* feed = static_cast<CaptureFeed*>(userdata);
        const auto now = Clock::now();
        feed->checkRetarget(now);
        if (feed->strayed) return;
        feed->arrived(now, bytes);
        feed->drain();
        // Every arrival pushes the tick back: while data flows no gap is possible, and the tick
        // that looks for one never wakes.
        if (feed->tick && feed->running)
            PulseConnection::instance().restartTimer(feed->tick, feed->nextTick(now));
    });
}

void CaptureFeed::moved(pa_stream* stream, void* userdata) {
    callbackBarrier("moved", [&] {
        auto* feed = static_cast<CaptureFeed*>(userdata);
        const char* name = pa_stream_get_device_name(stream);
        if (!feed->source || (name && *feed->source == name)) return;
        feed->strayedOff();
    });
}

void CaptureFeed::suspendedChanged(pa_stream* stream, void* userdata) {
    callbackBarrier("suspendedChanged", [&] {
        static_cast<CaptureFeed*>(userdata)->suspended = pa_stream_is_suspended(stream) == 1;
    });
}

pa_usec_t CaptureFeed::nextTick(Clock::time_point now) const {
    if (retargeting) return std::max<pa_usec_t>(usecUntil(now, retargetBy), 10 * PA_USEC_PER_MSEC);
    if ((!stream && !app) || lost) return kSilenceTickUsec;
    if (!running) return kStoppedTickUsec;
    if (waitingForRoom || stashAt < stash.size()) return kRoomTickUsec;
    switch (gap) {
        case Gap::None:
            return std::max<pa_usec_t>(usecUntil(now, lastArrival + kGapThreshold),
                                       10 * PA_USEC_PER_MSEC);
        case Gap::Asking:
        case Gap::Late:
            return std::max<pa_usec_t>(usecUntil(now, lastArrival + kLongSilence),
                                       10 * PA_USEC_PER_MSEC);
        case Gap::Idle:
            break;
    }
    return kSilenceTickUsec;
}

void CaptureFeed::onTick() {
    const auto now = Clock::now();
    checkRetarget(now);
    if (!app) {
        if (stream && (strayed || !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))) release();
        if (!stream) reopen();
    }
    if (running) {
        if (queuedBytes() > 0)
            arrived(now, queuedBytes());
        else
            checkGap(now);
    }
    drain();
    if (tick) PulseConnection::instance().restartTimer(tick, nextTick(now));
}

void CaptureFeed::ticked(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    callbackBarrier("ticked", [&] { static_cast<CaptureFeed*>(userdata)->onTick(); });
}
