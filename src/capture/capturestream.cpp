/*
 * Moves recorded sound from a server stream into a ring and lets a reader take it out in place.
 * The feed's written and consumed are running byte counts, turned into ring offsets by modulo
 * ringSize and guarded by ringMutex; calls on the server stream are made under the connection's
 * lock instead. A reader asks regionsFrom for a range, reads it and hands it to markConsumed,
 * which lets audio held back for lack of room move on. Notifications arrive through dispatch,
 * which calls OnNotify or, without a handler, counts everything captured as read.
 */
#include "capture/capturestream.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <mutex>

#include "capture/capturefeed_p.h"
#include "soundserver/soundservererror.h"
#include "capture/notifyevents.h"
#include "soundserver/pulseconnection.h"
#include "capture/capturedevice.h"

// Threads and locks: see the header and capturefeed_p.h, which holds the feeding side.

namespace {

// Seconds of audio the server keeps for us while the reader is behind, and what we ask the
// server to be able to hold (a little more, so that it never drops data before we count it).
constexpr uint64_t kBacklogSeconds = 10;
constexpr uint64_t kServerQueueSeconds = 12;
constexpr uint64_t kServerQueueLimit = 4u * 1024 * 1024;  // the server's own maximum
constexpr uint32_t kMaxRingBytes = 64u * 1024 * 1024;

}  // namespace

// Adds nothing to CaptureFeed; it gives the feeding side a name nested in this class, which feed_
// can own.
struct CaptureStream::Feed : CaptureFeed {};

namespace {

bool validFormat(const WaveFormat& format) {
    return isPcm16(format) && format.sampleRate <= PA_RATE_MAX;
}

}  // namespace

CaptureStream::CaptureStream(CaptureDevice& device,
                                                     const WaveFormat& format, uint32_t bufferBytes)
    : device_(device), feed_(std::make_unique<Feed>()) {
    if (!validFormat(format))
        throwSoundError(SoundError::FormatRefused, "Opening the recording stream");
    // The ring holds whole frames only: with 4-byte frames 16000 bytes pass and 16002 are refused.
    // A frame can then never be split by the ring's end.
    if (bufferBytes < format.blockAlign || bufferBytes % format.blockAlign != 0 ||
        bufferBytes > kMaxRingBytes)
        throwSoundError(SoundError::InvalidArgument, "Sizing the capture ring");

    Feed& feed = *feed_;
    feed.setUp(format, bufferBytes);
    const uint64_t perSecond = feed.format.byteRate;
    uint64_t queueBytes = std::min(kServerQueueSeconds * perSecond, kServerQueueLimit);
    queueBytes -= queueBytes % feed.frameBytes;
    // Five sixths of the queue leaves headroom above the backlog. At 176400 bytes a second the
    // queue is 2116800 bytes and the cap 1764000, the full 10 seconds. At 768000 bytes a second
    // the queue is cut to 4194304 bytes, and the cap falls to 3495253, about 4.5 seconds.
    feed.backlogCap = std::min(kBacklogSeconds * perSecond, queueBytes * 5 / 6);
    feed.attr.maxlength = static_cast<uint32_t>(queueBytes);
    // Fragments of an eighth of a second, the reader's block: eight wake-ups a second.
    feed.attr.fragsize = std::max<uint32_t>(feed.frameBytes, feed.format.byteRate / 8);
    // Rounded down to whole frames: 176400 / 8 = 22050 becomes 22048 with 4-byte frames. The max
    // above keeps a very low rate from rounding down to 0.
    feed.attr.fragsize -= feed.attr.fragsize % feed.frameBytes;
    // These three fields concern playback only; the value -1 leaves them to the server.
    feed.attr.tlength = feed.attr.prebuf = feed.attr.minreq = static_cast<uint32_t>(-1);
    feed.source = device.SourceName();

    PulseConnection& connection = PulseConnection::instance();
    PulseConnection::Lock lock(connection);
    pa_context* context = connection.context();
    if (!context) throwPulseError(connection.lastError(), "Opening the recording stream");
    // A source waited for is not asked for here: the stream counts as gone with its source, and
    // the tick opens it once the source is there.
    int error = device.SourceAbsent()
                    ? PA_ERR_NOENTITY
                    : feed.connect(context, feed.source ? feed.source->c_str() : nullptr);
    if (device.SourceAbsent()) feed.sourceAbsent();
    PulseConnection::Deadline deadline(connection);
    // Runs until the stream is ready, has failed or the deadline passes. An absent source starts
    // with an error set and skips the wait.
    while (error == PA_OK) {
        const pa_stream_state_t state = pa_stream_get_state(feed.stream);
        if (state == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(state)) {
            error = connection.lastError();
            // A failed stream without a recorded error still needs one, or the constructor would
            // carry on with a dead stream.
            if (error == PA_OK) error = PA_ERR_UNKNOWN;
            break;
        }
        if (!deadline.wait()) {
            connection.requestTimedOut("Opening the recording stream");
            error = PA_ERR_TIMEOUT;
            break;
        }
    }
    if (error != PA_OK && !device.SourceAbsent()) {
        // The destructor does not run for a constructor that throws, so the stream is released
        // here, still under the lock.
        feed.release();
        throwPulseError(error, "Opening the recording stream");
    }
    // The server may grant a smaller queue than asked for; never rely on more than it holds.
    if (const pa_buffer_attr* granted =
            feed.stream ? pa_stream_get_buffer_attr(feed.stream) : nullptr)
        feed.backlogCap = std::min<uint64_t>(feed.backlogCap, uint64_t(granted->maxlength) * 5 / 6);
    feed.startTicking();
    // Registered last, so the device never lists a stream whose opening failed.
    device_.addBuffer(this);
}

CaptureStream::~CaptureStream() {
    // The notifier's callback uses this object, so it goes first, while the feed is still whole.
    notifier_.reset();
    {
        PulseConnection::Lock lock(PulseConnection::instance());
        feed_->shutdown();
    }
    device_.removeBuffer(this);
}

uint32_t CaptureStream::writePosition() {
    std::lock_guard<std::mutex> guard(feed_->ringMutex);
    // written keeps growing past the ring's size: 50000 bytes written to a ring of 16000 give
    // offset 2000.
    return static_cast<uint32_t>(feed_->written % feed_->ringSize);
}

RingRegions CaptureStream::regionsFrom(uint32_t offset, uint32_t bytes) {
    const uint32_t size = feed_->ringSize;
    if (offset >= size || bytes > size)
        throwSoundError(SoundError::InvalidArgument, "Reading the capture ring");
    RingRegions regions;
    regions.first = feed_->ring.data() + offset;
    // A range running over the ring's end is split in two: offset 12000 and 6000 bytes in a ring
    // of 16000 give 4000 bytes at the end and 2000 from the start. Nothing is copied; both parts
    // point into the ring itself.
    regions.firstLength = std::min(bytes, size - offset);
    if (bytes > regions.firstLength) {
        regions.second = feed_->ring.data();
        regions.secondLength = bytes - regions.firstLength;
    }
    return regions;
}

void CaptureStream::markConsumed(const RingRegions& regions) {
    const uint8_t* base = feed_->ring.data();
    const uint32_t size = feed_->ringSize;
    const uint8_t* last = regions.second ? regions.second : regions.first;
    const uint32_t length = regions.second ? regions.secondLength : regions.firstLength;
    if (!last) return;
    if (last < base || last + length > base + size)
        throwSoundError(SoundError::InvalidArgument, "Releasing the capture ring");
    // The modulo turns a range that stops exactly at the ring's end into offset 0.
    const uint64_t end = static_cast<uint64_t>(last - base + length) % size;

    {
        std::lock_guard<std::mutex> guard(feed_->ringMutex);
        // The forward distance from the read position to the range's end. In a ring of 16000 with
        // consumed at 15000 and written at 20000, an end at 2000 gives 3000, within the 5000
        // unread bytes, so consumed becomes 18000. An end at 14000 gives 15000, more than is
        // unread, and changes nothing.
        const uint64_t advance = (end + size - feed_->consumed % size) % size;
        // A range ending outside the captured data (re-reading old data) consumes nothing.
        if (advance <= feed_->written - feed_->consumed) feed_->consumed += advance;
    }
    // Audio that waited for room moves on now rather than at the feed's next tick.
    if (feed_->waitingForRoom) {
        // The ring mutex has been let go by now, so it is not held while waiting for the
        // connection's lock.
        PulseConnection::Lock lock(PulseConnection::instance());
        feed_->drain();
    }
}

namespace {
// The success flag is ignored; the signal lets a thread waiting for the operation notice that it
// ended.
void corkDone(pa_stream*, int, void*) noexcept {
    PulseConnection::instance().signal();
}
}  // namespace

void CaptureStream::startCapturing() {
    PulseConnection& connection = PulseConnection::instance();
    PulseConnection::Lock lock(connection);
    Feed& feed = *feed_;
    if (feed.running) return;
    // Without a server the ring runs on silence; the stream starts uncorked when it is back.
    if (feed.streamReady() &&
        !connection.complete(pa_stream_cork(feed.stream, 0, corkDone, nullptr)) &&
        feed.streamReady())
        throwPulseError(connection.lastError(), "Starting the recording stream");
    feed.started(std::chrono::steady_clock::now());
}

void CaptureStream::stopCapturing() {
    PulseConnection& connection = PulseConnection::instance();
    PulseConnection::Lock lock(connection);
    Feed& feed = *feed_;
    if (!feed.running) return;
    // Told to the feed before the server is asked to pause, so the feed has been stopped even when
    // the request below fails and throws.
    feed.stopping(std::chrono::steady_clock::now());
    if (feed.streamReady() &&
        !connection.complete(pa_stream_cork(feed.stream, 1, corkDone, nullptr)) &&
        feed.streamReady())
        throwPulseError(connection.lastError(), "Pausing the recording stream");
}

bool CaptureStream::Capturing() const {
    PulseConnection::Lock lock(PulseConnection::instance());
    return feed_->running;
}

void CaptureStream::setNotificationPositions(int count, const uint32_t* offsets) {
    // Assigning alone would build the new notifier while the old one still exists; this way the
    // old one is gone first.
    notifier_.reset();
    notifier_ = std::make_unique<BlockNotifier>(
        this, [this](CaptureStream*, int index) { dispatch(index); }, count, offsets);
}

void CaptureStream::dispatch(int index) {
    // A copy: the handler may free this buffer (and with it OnNotify) while it runs.
    const NotifyCallback handler = OnNotify;
    // Nothing of this object may be touched once the handler returns, since it may be deleted;
    // hence the return straight after the call.
    if (handler) {
        handler(this, index);
        return;
    }
    std::lock_guard<std::mutex> guard(feed_->ringMutex);
    feed_->consumed = feed_->written;
}

void CaptureStream::setPlatformNotifications(std::vector<uint32_t> offsets,
                                                         std::shared_ptr<NotifyEvents> events) {
    // All offsets are checked before anything changes, so one bad offset leaves the previous
    // positions and events in place.
    for (uint32_t offset : offsets)
        if (offset >= feed_->ringSize)
            throwSoundError(SoundError::InvalidArgument,
                            "Setting the ring's notification positions");
    std::lock_guard<std::mutex> guard(feed_->ringMutex);
    feed_->positions = std::move(offsets);
    feed_->events = std::move(events);
}

void CaptureStream::clearPlatformNotifications(
    const std::shared_ptr<NotifyEvents>& events) {
    std::lock_guard<std::mutex> guard(feed_->ringMutex);
    // Someone else's events may have been set since; clearing on behalf of an old owner must not
    // remove those.
    if (feed_->events != events) return;
    feed_->events.reset();
    feed_->positions.clear();
}

const WaveFormat& CaptureStream::Format() const {
    return feed_->format;
}

uint32_t CaptureStream::BufferBytes() const {
    return feed_->ringSize;
}

uint64_t CaptureStream::BytesCaptured() const {
    std::lock_guard<std::mutex> guard(feed_->ringMutex);
    return feed_->written;
}

uint64_t CaptureStream::BytesLost() const {
    std::lock_guard<std::mutex> guard(feed_->ringMutex);
    return feed_->bytesLost;
}

uint32_t CaptureStream::SourceOutputIndex() const {
    PulseConnection::Lock lock(PulseConnection::instance());
    return feed_->streamReady() ? pa_stream_get_index(feed_->stream) : UINT32_MAX;
}

CaptureStream::ServerLink CaptureStream::Link() const {
    ServerLink link;
    // lost speaks of the server and deviceGone of the source; each kind of outage has its own
    // count of returns and its own last duration.
    link.returns = feed_->returns;
    link.lastOutageMs = feed_->lastOutageMs;
    link.lost = feed_->serverLost;
    link.deviceGone = feed_->deviceGone;
    link.deviceReturns = feed_->deviceReturns;
    link.lastDeviceOutageMs = feed_->lastDeviceOutageMs;
    return link;
}

void CaptureStream::SetSourceName(const std::string& name) {
    PulseConnection::Lock lock(PulseConnection::instance());
    // The name is kept for any later reopening. A ready stream also gets a time limit: if it is
    // still on another source when that ends, checkRetarget gives it up so that it can be reopened
    // on this one.
    feed_->retarget(name);
}

void CaptureStream::SetApplication(const std::string& name) {
    PulseConnection::Lock lock(PulseConnection::instance());
    feed_->recordApplication(name);
    application_ = name;
}

std::string CaptureStream::Application() const {
    PulseConnection::Lock lock(PulseConnection::instance());
    // Returned by value, as the lock guarding application_ ends with this call.
    return application_;
}
