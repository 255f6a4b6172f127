#include "capture/tdirectsoundcapturebuffer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <mutex>

#include "capture/directsounderror.h"
#include "capture/notifyevents.h"
#include "capture/pulseconnection_p.h"
#include "capture/tdirectsoundcapture.h"

// Threads and locks: see the header. Feed members marked "mainloop lock" are touched by the
// mainloop thread's callbacks and by the main thread only while it holds the mainloop lock;
// those marked "ring mutex" by any thread under ringMutex. The ring bytes themselves need no
// lock: the feed writes only behind `written` and never reaches `consumed`, and the reader
// only reads between the two.

namespace {

using SteadyClock = std::chrono::steady_clock;

// How long a source may deliver nothing before silence takes its place. Sources normally
// deliver every 50-250 ms; twice the worst of that is a gap, not burstiness.
constexpr auto kGapThreshold = std::chrono::milliseconds(500);
// The feed's own clock: it notices gaps and moves what waited for room in the ring. A gap's
// silence is counted from the last arrival, so a coarser tick only delays it a little.
constexpr pa_usec_t kTickUsec = 50 * PA_USEC_PER_MSEC;
// Seconds of audio the server keeps for us while the reader is behind, and what we ask the
// server to be able to hold (a little more, so that it never drops data before we count it).
constexpr uint64_t kBacklogSeconds = 10;
constexpr uint64_t kServerQueueSeconds = 12;
constexpr uint64_t kServerQueueLimit = 4u * 1024 * 1024;  // the server's own maximum
constexpr uint32_t kMaxRingBytes = 64u * 1024 * 1024;

}  // namespace

struct TDirectSoundCaptureBuffer::Feed {
    // Fixed after construction.
    WaveFormat format;
    uint32_t ringSize = 0;
    std::vector<uint8_t> ring;
    uint32_t frameBytes = 0;
    uint64_t backlogCap = 0;  // bytes

    // Mainloop lock.
    pa_stream* stream = nullptr;
    pa_time_event* tick = nullptr;
    bool running = false;
    std::vector<uint8_t> stash;  // the part of a peeked fragment the ring had no room for
    size_t stashAt = 0;
    SteadyClock::time_point lastArrival;
    bool gap = false;
    bool awaitingFirst = false;  // started, nothing delivered yet
    SteadyClock::time_point startedAt;
    SteadyClock::time_point gapAnchor;
    uint64_t gapFrames = 0;    // frames of silence accounted since gapAnchor
    uint64_t owedSilence = 0;  // bytes of silence due but not yet in the ring

    // Ring mutex.
    mutable std::mutex ringMutex;
    uint64_t written = 0;   // absolute byte count placed in the ring
    uint64_t consumed = 0;  // absolute byte count the reader has handed back
    uint64_t lost = 0;
    std::vector<uint32_t> positions;
    std::shared_ptr<NotifyEvents> events;

    bool streamReady() const { return stream && pa_stream_get_state(stream) == PA_STREAM_READY; }

    // Free bytes the feed may still write; the ring keeps one frame free so that a full ring
    // never looks empty to a reader comparing positions.
    uint64_t room() const {
        std::lock_guard<std::mutex> guard(ringMutex);
        const uint64_t fill = written - consumed;
        const uint64_t cap = ringSize - frameBytes;
        return fill < cap ? cap - fill : 0;
    }

    // Appends n bytes (zeros when data is null); n must not exceed room().
    void put(const uint8_t* data, size_t n) {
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

    void countLost(uint64_t bytes) {
        std::lock_guard<std::mutex> guard(ringMutex);
        lost += bytes;
    }

    // Accounts the silence due for a gap up to now (once the gap has lasted long enough).
    void accrueSilence(SteadyClock::time_point now) {
        if (!gap) {
            if (now - lastArrival <= kGapThreshold) return;
            gap = true;
            gapAnchor = lastArrival;
            gapFrames = 0;
        }
        const uint64_t frames = framesBetween(gapAnchor, now);
        if (frames <= gapFrames) return;
        owedSilence += (frames - gapFrames) * frameBytes;
        gapFrames = frames;
        if (owedSilence > backlogCap) {
            countLost(owedSilence - backlogCap);
            owedSilence = backlogCap;
        }
    }

    uint64_t framesBetween(SteadyClock::time_point from, SteadyClock::time_point to) const {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from);
        if (ns.count() <= 0) return 0;
        const uint64_t total = static_cast<uint64_t>(ns.count());
        const uint64_t rate = format.nSamplesPerSec;
        return total / 1000000000ull * rate + total % 1000000000ull * rate / 1000000000ull;
    }

    // Data became available (readable bytes now queued): a gap, if any, ends here. The wait
    // for a stream's very first data is no burstiness but time the source never delivers (a
    // monitor waking up), so whatever the first delivery does not cover becomes silence.
    void arrived(SteadyClock::time_point now, size_t readable) {
        if (running && gap) {
            accrueSilence(now);
        } else if (running && awaitingFirst) {
            const uint64_t elapsed = framesBetween(startedAt, now);
            const uint64_t delivered = readable / frameBytes;
            if (elapsed > delivered) owedSilence += (elapsed - delivered) * frameBytes;
        }
        awaitingFirst = false;
        gap = false;
        lastArrival = now;
    }

    // Bytes waiting for room in the ring: the stash and the server's queue.
    size_t queuedBytes() const {
        size_t queued = stash.size() - stashAt;
        if (streamReady()) {
            const size_t readable = pa_stream_readable_size(stream);
            if (readable != static_cast<size_t>(-1)) queued += readable;
        }
        return queued;
    }

    // Moves as much as the ring has room for: due silence first, then the stashed remainder,
    // then the server's queue. Mainloop thread only.
    void drain() {
        if (streamReady()) dropBeyondBacklog();

        while (owedSilence > 0) {
            const uint64_t n = std::min(owedSilence, room());
            if (n == 0) return;
            put(nullptr, static_cast<size_t>(n));
            owedSilence -= n;
        }

        if (stashAt < stash.size()) {
            const size_t n =
                static_cast<size_t>(std::min<uint64_t>(stash.size() - stashAt, room()));
            put(stash.data() + stashAt, n);
            stashAt += n;
            if (stashAt < stash.size()) return;
            stash.clear();
            stashAt = 0;
        }

        while (streamReady()) {
            const uint64_t free = room();
            if (free == 0) return;
            const void* data = nullptr;
            size_t length = 0;
            if (pa_stream_peek(stream, &data, &length) < 0 || length == 0) return;
            // A hole (data null) reported by the server becomes silence.
            const auto* bytes = static_cast<const uint8_t*>(data);
            const size_t n = static_cast<size_t>(std::min<uint64_t>(length, free));
            put(bytes, n);
            if (n < length) {
                if (bytes)
                    stash.assign(bytes + n, bytes + length);
                else
                    stash.assign(length - n, 0);
                stashAt = 0;
            }
            pa_stream_drop(stream);
        }
    }

    // When the reader has stayed behind for longer than the backlog, the oldest audio goes.
    void dropBeyondBacklog() {
        size_t readable = pa_stream_readable_size(stream);
        while (readable != static_cast<size_t>(-1) && readable > backlogCap) {
            const void* data = nullptr;
            size_t length = 0;
            if (pa_stream_peek(stream, &data, &length) < 0 || length == 0) return;
            pa_stream_drop(stream);
            countLost(length);
            readable -= std::min(readable, length);
        }
    }

    void release() {
        if (tick) {
            pa_mainloop_api* api =
                pa_threaded_mainloop_get_api(PulseConnection::instance().mainloop());
            api->time_free(tick);
            tick = nullptr;
        }
        if (stream) {
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            stream = nullptr;
        }
    }

    static void stateChanged(pa_stream*, void*) { PulseConnection::instance().signal(); }
    static void operationDone(pa_stream*, int, void*) { PulseConnection::instance().signal(); }

    static void readable(pa_stream*, size_t bytes, void* userdata) {
        auto* feed = static_cast<Feed*>(userdata);
        if (bytes > 0) feed->arrived(SteadyClock::now(), bytes);
        feed->drain();
    }

    static void ticked(pa_mainloop_api*, pa_time_event* event, const struct timeval*,
                       void* userdata) {
        auto* feed = static_cast<Feed*>(userdata);
        if (feed->running) {
            const auto now = SteadyClock::now();
            const size_t queued = feed->queuedBytes();
            if (queued > 0)
                feed->arrived(now, queued);
            else
                feed->accrueSilence(now);
        }
        feed->drain();
        if (feed->stream)
            pa_context_rttime_restart(pa_stream_get_context(feed->stream), event,
                                      pa_rtclock_now() + kTickUsec);
    }
};

namespace {

bool validFormat(const WaveFormat& format) {
    return isPcm16(format) && format.nSamplesPerSec <= PA_RATE_MAX;
}

}  // namespace

TDirectSoundCaptureBuffer::TDirectSoundCaptureBuffer(TDirectSoundCapture& device,
                                                     const WaveFormat& format, uint32_t bufferBytes)
    : device_(device), feed_(std::make_unique<Feed>()) {
    if (!validFormat(format)) CheckResult(DSERR_BADFORMAT);
    if (bufferBytes < format.nBlockAlign || bufferBytes % format.nBlockAlign != 0 ||
        bufferBytes > kMaxRingBytes)
        CheckResult(DSERR_INVALIDPARAM);

    Feed& feed = *feed_;
    feed.format = format;
    feed.format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    feed.ringSize = bufferBytes;
    feed.ring.assign(bufferBytes, 0);
    feed.frameBytes = format.nBlockAlign;
    const uint64_t perSecond = feed.format.nAvgBytesPerSec;
    uint64_t queueBytes = std::min(kServerQueueSeconds * perSecond, kServerQueueLimit);
    queueBytes -= queueBytes % feed.frameBytes;
    feed.backlogCap = std::min(kBacklogSeconds * perSecond, queueBytes * 5 / 6);

    PulseConnection& connection = PulseConnection::instance();
    PulseConnection::Lock lock(connection);
    pa_context* context = connection.context();
    if (!context) CheckResult(DSERR_NODRIVER);

    pa_sample_spec sampleSpec;
    sampleSpec.format = PA_SAMPLE_S16LE;
    sampleSpec.rate = format.nSamplesPerSec;
    sampleSpec.channels = static_cast<uint8_t>(format.nChannels);
    feed.stream = pa_stream_new(context, "Kestrova capture", &sampleSpec, nullptr);
    if (!feed.stream) throwPulseError(connection.lastError());
    pa_stream_set_state_callback(feed.stream, Feed::stateChanged, &feed);
    pa_stream_set_read_callback(feed.stream, Feed::readable, &feed);

    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(queueBytes);
    // Fragments of an eighth of a second, the reader's block: eight wake-ups a second.
    attr.fragsize = std::max<uint32_t>(feed.frameBytes, feed.format.nAvgBytesPerSec / 8);
    attr.fragsize -= attr.fragsize % feed.frameBytes;
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    const std::optional<std::string>& source = device.SourceName();
    int error = PA_OK;
    if (pa_stream_connect_record(feed.stream, source ? source->c_str() : nullptr, &attr, flags) <
        0) {
        error = connection.lastError();
    } else {
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(feed.stream);
            if (state == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(state)) {
                error = connection.lastError();
                if (error == PA_OK) error = PA_ERR_UNKNOWN;
                break;
            }
            connection.wait();
        }
    }
    if (error != PA_OK) {
        feed.release();
        throwPulseError(error);
    }
    // The server may grant a smaller queue than asked for; never rely on more than it holds.
    if (const pa_buffer_attr* granted = pa_stream_get_buffer_attr(feed.stream))
        feed.backlogCap = std::min<uint64_t>(feed.backlogCap, uint64_t(granted->maxlength) * 5 / 6);
    feed.tick = pa_context_rttime_new(context, pa_rtclock_now() + kTickUsec, Feed::ticked, &feed);
    device_.addBuffer(this);
}

TDirectSoundCaptureBuffer::~TDirectSoundCaptureBuffer() {
    notifyThread_.reset();
    {
        PulseConnection::Lock lock(PulseConnection::instance());
        feed_->release();
    }
    device_.removeBuffer(this);
}

uint32_t TDirectSoundCaptureBuffer::GetCurrentPosition() {
    std::lock_guard<std::mutex> guard(feed_->ringMutex);
    return static_cast<uint32_t>(feed_->written % feed_->ringSize);
}

RingRegions TDirectSoundCaptureBuffer::Lock(uint32_t offset, uint32_t bytes) {
    const uint32_t size = feed_->ringSize;
    if (offset >= size || bytes > size) CheckResult(DSERR_INVALIDPARAM);
    RingRegions regions;
    regions.first = feed_->ring.data() + offset;
    regions.firstLength = std::min(bytes, size - offset);
    if (bytes > regions.firstLength) {
        regions.second = feed_->ring.data();
        regions.secondLength = bytes - regions.firstLength;
    }
    return regions;
}

void TDirectSoundCaptureBuffer::Unlock(const RingRegions& regions) {
    const uint8_t* base = feed_->ring.data();
    const uint32_t size = feed_->ringSize;
    const uint8_t* last = regions.second ? regions.second : regions.first;
    const uint32_t length = regions.second ? regions.secondLength : regions.firstLength;
    if (!last) return;
    if (last < base || last + length > base + size) CheckResult(DSERR_INVALIDPARAM);
    const uint64_t end = static_cast<uint64_t>(last - base + length) % size;

    std::lock_guard<std::mutex> guard(feed_->ringMutex);
    const uint64_t advance = (end + size - feed_->consumed % size) % size;
    // A range ending outside the captured data (re-reading old data) consumes nothing.
    if (advance <= feed_->written - feed_->consumed) feed_->consumed += advance;
}

void TDirectSoundCaptureBuffer::StartCapture(uint32_t flags) {
    if (flags & ~DSCBSTART_LOOPING) CheckResult(DSERR_INVALIDPARAM);
    PulseConnection& connection = PulseConnection::instance();
    PulseConnection::Lock lock(connection);
    Feed& feed = *feed_;
    if (!feed.streamReady()) CheckResult(DSERR_NODRIVER);
    if (feed.running) return;
    if (!connection.complete(pa_stream_cork(feed.stream, 0, Feed::operationDone, nullptr)))
        throwPulseError(connection.lastError());
    feed.running = true;
    feed.gap = false;
    feed.awaitingFirst = true;
    feed.startedAt = feed.lastArrival = SteadyClock::now();
}

void TDirectSoundCaptureBuffer::StopCapture() {
    PulseConnection& connection = PulseConnection::instance();
    PulseConnection::Lock lock(connection);
    Feed& feed = *feed_;
    if (!feed.running) return;
    feed.running = false;
    feed.gap = false;
    if (feed.streamReady() &&
        !connection.complete(pa_stream_cork(feed.stream, 1, Feed::operationDone, nullptr)))
        throwPulseError(connection.lastError());
}

bool TDirectSoundCaptureBuffer::Capturing() const {
    PulseConnection::Lock lock(PulseConnection::instance());
    return feed_->running;
}

void TDirectSoundCaptureBuffer::SetNotificationPositions(int count, const uint32_t* offsets) {
    notifyThread_.reset();
    notifyThread_ = std::make_unique<TNotifyThread>(
        this, [this](TDirectSoundCaptureBuffer*, int index) { dispatch(index); }, count, offsets);
}

void TDirectSoundCaptureBuffer::dispatch(int index) {
    // A copy: the handler may free this buffer (and with it OnNotify) while it runs.
    const TNotifyCallback handler = OnNotify;
    if (handler) {
        handler(this, index);
        return;
    }
    std::lock_guard<std::mutex> guard(feed_->ringMutex);
    feed_->consumed = feed_->written;
}

void TDirectSoundCaptureBuffer::setPlatformNotifications(std::vector<uint32_t> offsets,
                                                         std::shared_ptr<NotifyEvents> events) {
    for (uint32_t offset : offsets)
        if (offset >= feed_->ringSize) CheckResult(DSERR_INVALIDPARAM);
    std::lock_guard<std::mutex> guard(feed_->ringMutex);
    feed_->positions = std::move(offsets);
    feed_->events = std::move(events);
}

void TDirectSoundCaptureBuffer::clearPlatformNotifications(
    const std::shared_ptr<NotifyEvents>& events) {
    std::lock_guard<std::mutex> guard(feed_->ringMutex);
    if (feed_->events != events) return;
    feed_->events.reset();
    feed_->positions.clear();
}

const WaveFormat& TDirectSoundCaptureBuffer::Format() const {
    return feed_->format;
}

uint32_t TDirectSoundCaptureBuffer::BufferBytes() const {
    return feed_->ringSize;
}

uint64_t TDirectSoundCaptureBuffer::BytesCaptured() const {
    std::lock_guard<std::mutex> guard(feed_->ringMutex);
    return feed_->written;
}

uint64_t TDirectSoundCaptureBuffer::BytesLost() const {
    std::lock_guard<std::mutex> guard(feed_->ringMutex);
    return feed_->lost;
}

uint32_t TDirectSoundCaptureBuffer::SourceOutputIndex() const {
    PulseConnection::Lock lock(PulseConnection::instance());
    return feed_->streamReady() ? pa_stream_get_index(feed_->stream) : UINT32_MAX;
}
