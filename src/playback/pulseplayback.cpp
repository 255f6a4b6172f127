// The sound server's playback back end: each sound buffer is our own looping ring that a
// playback stream on the chosen sink consumes from the consumed position onwards; the play position
// is the consumed position less what the stream has queued but not yet played (its latency).
//
// Threads: the caller's (one at a time per buffer, see soundbuffer.h) and the mainloop thread,
// whose write callback copies from the ring into the stream. Both touch a buffer's fields only
// under the mainloop lock; the caller takes it around every call, the callback already holds it.

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>

#include "playback/soundbuffer.h"
#include "soundserver/callbackbarrier.h"
#include "soundserver/pulseconnection.h"
#include "soundserver/soundservererror.h"

namespace {

// The stream's latency target (queue plus sink latency, the server splits it). Smaller targets
// starve a sink that renders in large blocks (a null sink woken from idle requested nothing for
// up to a second). Stop and Halt act at once whatever is queued (cork, flush), and the play
// cursor subtracts the latency, so it costs no accuracy. The ring is consumed up to this far
// ahead of the cursor; with a 4 s buffer refilled every 400 ms that leaves over two seconds for
// a late refill before old audio would be sent again.
constexpr uint32_t kQueueMs = 1000;
constexpr int32_t kSilence = -10000;  // hundredths of a decibel

pa_volume_t volumeFor(int32_t hundredths) {
    if (hundredths <= kSilence) return PA_VOLUME_MUTED;
    return pa_sw_volume_from_dB(std::min(hundredths, 0) / 100.0);
}

// Per-channel volumes: pan attenuates the left channel (positive) or the right (negative).
pa_cvolume volumesFor(int channels, int32_t volume, int32_t pan) {
    pa_cvolume cv;
    pa_cvolume_set(&cv, uint8_t(channels), volumeFor(volume));
    if (channels == 2) {
        pan = std::clamp(pan, kSilence, -kSilence);
        cv.values[0] = volumeFor(pan > 0 ? volume - pan : volume);
        cv.values[1] = volumeFor(pan < 0 ? volume + pan : volume);
    }
    return cv;
}

class PulseSoundBuffer : public SoundBuffer {
public:
    PulseSoundBuffer(const std::string& sink, const WaveFormat& format, uint32_t bytes,
                     int32_t volume, int32_t pan);
    ~PulseSoundBuffer() override;

    SoundError Write(uint32_t offset, const uint8_t* data, uint32_t count) override;
    SoundError Play() override;
    SoundError Stop() override;
    SoundError Rewind() override;
    SoundError playPosition(uint32_t* cursor) override;
    SoundError setVolume(int32_t volume) override;
    SoundError setPan(int32_t pan) override;

private:
    static void writable(pa_stream* stream, size_t bytes, void* self);
    static void stateChanged(pa_stream*, void*) noexcept { PulseConnection::instance().signal(); }
    // Completion of an operation that run() waits for.
    static void done(pa_stream*, int, void*) { PulseConnection::instance().signal(); }
    static void volumeSet(pa_context*, int, void*) { PulseConnection::instance().signal(); }
    void feed(size_t bytes);
    bool lost() const { return !stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY; }
    // Why a lost stream is gone: the server with it, or only the stream (its sink went away).
    SoundError lostKind() const {
        return connection_.ready() ? SoundError::DeviceGone : SoundError::ServerLost;
    }
    bool run(pa_operation* op);
    SoundError applyVolume();

    PulseConnection& connection_;
    pa_sample_spec spec_{};
    std::vector<uint8_t> ring_;
    pa_stream* stream_ = nullptr;
    bool playing_ = false;
    uint64_t written_ = 0;  // bytes handed to the stream since the last rewind
    uint64_t heard_ = 0;    // of them, heard as last reported by playPosition
    int32_t volume_ = 0;
    int32_t pan_ = 0;
};

PulseSoundBuffer::PulseSoundBuffer(const std::string& sink, const WaveFormat& format,
                                   uint32_t bytes, int32_t volume, int32_t pan)
    : connection_(PulseConnection::instance()), ring_(bytes, 0), volume_(volume), pan_(pan) {
    PulseConnection::Lock lock(connection_);
    pa_context* context = connection_.context();
    if (!context) throwPulseError(connection_.lastError(), "Opening the playback stream");
    spec_.format = format.bitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    spec_.rate = format.sampleRate;
    spec_.channels = uint8_t(format.channels);
    if (!pa_sample_spec_valid(&spec_) || ring_.empty())
        throwSoundError(SoundError::FormatRefused, "Opening the playback stream");
    stream_ = pa_stream_new(context, "Kestrova playback", &spec_, nullptr);
    if (!stream_) throwPulseError(connection_.lastError(), "Opening the playback stream");
    pa_stream_set_state_callback(stream_, stateChanged, this);
    pa_stream_set_write_callback(stream_, writable, this);

    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = uint32_t(pa_usec_to_bytes(kQueueMs * PA_USEC_PER_MSEC, &spec_));
    // No pre-buffering: the stream starts the moment it is uncorked, with whatever Play could
    // hand it, instead of waiting for a fill level that a request ignored while stopped may
    // never bring; and a late refill plays silence instead of stopping the clock.
    attr.prebuf = 0;
    attr.minreq = attr.fragsize = static_cast<uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
        PA_STREAM_AUTO_TIMING_UPDATE);
    const pa_cvolume cv = volumesFor(spec_.channels, volume_, pan_);
    int error = PA_OK;
    if (pa_stream_connect_playback(stream_, sink.empty() ? nullptr : sink.c_str(), &attr, flags,
                                   &cv, nullptr) < 0) {
        error = connection_.lastError();
    } else {
        PulseConnection::Deadline deadline(connection_);
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(state)) {
                error = connection_.lastError();
                if (error == PA_OK) error = PA_ERR_UNKNOWN;
                break;
            }
            if (!deadline.wait()) {
                connection_.requestTimedOut("Opening the playback stream");
                error = PA_ERR_TIMEOUT;
                break;
            }
        }
    }
    if (error != PA_OK) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        // A stream given up while the server is stopped would still be made once it wakes.
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
        throwPulseError(error, "Opening the playback stream");
    }
    // A session manager may replace the volume the stream was connected with by one it
    // remembers for this program (WirePlumber does, before the stream becomes ready); the
    // volume asked for is the one to play at, so it is set again, and waited for so that it
    // lands before the first Play.
    connection_.complete(pa_context_set_sink_input_volume(context, pa_stream_get_index(stream_),
                                                          &cv, volumeSet, nullptr));
}

PulseSoundBuffer::~PulseSoundBuffer() {
    PulseConnection::Lock lock(connection_);
    if (!stream_) return;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
}

void PulseSoundBuffer::writable(pa_stream*, size_t bytes, void* self) {
    callbackBarrier("writable", [&] { static_cast<PulseSoundBuffer*>(self)->feed(bytes); });
}

// Mainloop lock held. Hands the stream the next `bytes` of the ring, wrapping at its end.
void PulseSoundBuffer::feed(size_t bytes) {
    if (!playing_ || lost()) return;
    const size_t size = ring_.size();
    const size_t frame = pa_frame_size(&spec_);
    bytes -= bytes % frame;
    while (bytes > 0) {
        const size_t at = size_t(written_ % size);
        const size_t piece = std::min(bytes, size - at);
        if (pa_stream_write(stream_, ring_.data() + at, piece, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        written_ += piece;
        bytes -= piece;
    }
}

bool PulseSoundBuffer::run(pa_operation* op) {
    return connection_.complete(op);
}

SoundError PulseSoundBuffer::Write(uint32_t offset, const uint8_t* data, uint32_t count) {
    PulseConnection::Lock lock(connection_);
    if (lost()) return lostKind();
    if (size_t(offset) + count > ring_.size()) return SoundError::InvalidArgument;
    std::copy(data, data + count, ring_.begin() + offset);
    return SoundError::None;
}

SoundError PulseSoundBuffer::Play() {
    PulseConnection::Lock lock(connection_);
    if (lost()) return lostKind();
    playing_ = true;
    const size_t room = pa_stream_writable_size(stream_);
    if (room != size_t(-1)) feed(room);
    if (!run(pa_stream_cork(stream_, 0, done, nullptr))) return lostKind();
    // The latency interpolation stays frozen from the stop until the next timing update, which
    // libpulse's own schedule may bring only a second later: ask for one now.
    if (!run(pa_stream_update_timing_info(stream_, done, nullptr))) return lostKind();
    return SoundError::None;
}

SoundError PulseSoundBuffer::Stop() {
    PulseConnection::Lock lock(connection_);
    if (lost()) return lostKind();
    playing_ = false;
    if (!run(pa_stream_cork(stream_, 1, done, nullptr))) return lostKind();
    // A fresh latency, so that the cursor of a paused buffer is what was heard last.
    if (!run(pa_stream_update_timing_info(stream_, done, nullptr))) return lostKind();
    return SoundError::None;
}

SoundError PulseSoundBuffer::Rewind() {
    PulseConnection::Lock lock(connection_);
    if (lost()) return lostKind();
    if (!run(pa_stream_flush(stream_, done, nullptr))) return lostKind();
    written_ = 0;
    heard_ = 0;
    // The latency must be measured afresh: what was queued is gone.
    if (!run(pa_stream_update_timing_info(stream_, done, nullptr))) return lostKind();
    return SoundError::None;
}

SoundError PulseSoundBuffer::playPosition(uint32_t* cursor) {
    PulseConnection::Lock lock(connection_);
    if (lost()) return lostKind();
    pa_usec_t latency = 0;
    int negative = 0;
    // No latency yet (before the first timing update, or just after a flush): the cursor stays
    // where it was. A negative one: the stream has played all it was given.
    int64_t queued = -1;
    if (pa_stream_get_latency(stream_, &latency, &negative) == 0)
        queued = negative ? 0 : int64_t(pa_usec_to_bytes(latency, &spec_));
    heard_ = heardBytes(heard_, written_, queued, uint32_t(pa_frame_size(&spec_)));
    *cursor = uint32_t(heard_ % ring_.size());
    return SoundError::None;
}

SoundError PulseSoundBuffer::applyVolume() {
    if (lost()) return lostKind();
    const pa_cvolume cv = volumesFor(spec_.channels, volume_, pan_);
    pa_operation* op = pa_context_set_sink_input_volume(
        pa_stream_get_context(stream_), pa_stream_get_index(stream_), &cv, nullptr, nullptr);
    if (!op) return lostKind();
    pa_operation_unref(op);  // in order with everything sent later; no need to wait
    return SoundError::None;
}

SoundError PulseSoundBuffer::setVolume(int32_t volume) {
    PulseConnection::Lock lock(connection_);
    volume_ = volume;
    return applyVolume();
}

SoundError PulseSoundBuffer::setPan(int32_t pan) {
    PulseConnection::Lock lock(connection_);
    pan_ = pan;
    return applyVolume();
}

struct SinkListing {
    std::vector<PlaybackDevice> found;
};

void sinkListed(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    callbackBarrier("sinkListed", [&] {
        auto* listing = static_cast<SinkListing*>(userdata);
        if (eol == 0 && info) {
            PlaybackDevice device;
            device.identifier = info->name ? info->name : "";
            device.description = info->description ? info->description : device.identifier;
            listing->found.push_back(std::move(device));
        }
        if (eol != 0) PulseConnection::instance().signal();
    });
}

class PulsePlaybackBackend : public PlaybackBackend {
public:
    std::vector<PlaybackDevice> Enumerate() override {
        PulseConnection& connection = PulseConnection::instance();
        PulseConnection::Lock lock(connection);
        pa_context* context = connection.context();
        if (!context) return {};
        SinkListing listing;
        if (!connection.complete(pa_context_get_sink_info_list(context, sinkListed, &listing)))
            throwPulseError(connection.lastError(), "Listing the playback devices");
        std::vector<PlaybackDevice> devices{{"Default output", ""}};
        for (PlaybackDevice& device : listing.found) devices.push_back(std::move(device));
        return devices;
    }

    void OpenDevice(const std::string&) override {
        PulseConnection& connection = PulseConnection::instance();
        PulseConnection::Lock lock(connection);
        if (!connection.context())
            throwPulseError(connection.lastError(), "Opening the playback device");
    }

    std::unique_ptr<SoundBuffer> CreateBuffer(const std::string& identifier,
                                              const WaveFormat& format, uint32_t bytes,
                                              int32_t volume, int32_t pan) override {
        return std::make_unique<PulseSoundBuffer>(identifier, format, bytes, volume, pan);
    }
};

}  // namespace

std::unique_ptr<PlaybackBackend> makePulsePlaybackBackend() {
    return std::make_unique<PulsePlaybackBackend>();
}
