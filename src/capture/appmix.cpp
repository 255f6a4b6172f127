#include <algorithm>
#include <cstring>

#include "capture/appcapture_p.h"
#include "capture/capturefeed_p.h"
#include "soundserver/pulseconnection.h"

// Mixing the application's taps into the feed, and the feed's side of recording an application
// instead of its source. Every function here runs with the mainloop lock held.

namespace {

int16_t clipped(int32_t sum) {
    return static_cast<int16_t>(std::clamp<int32_t>(sum, INT16_MIN, INT16_MAX));
}

}  // namespace

uint64_t AppCapture::pendingFrames() const {
    return mix_.size() / channels_;
}

// Takes what the tap delivered into the mix. What waits for the feed is kept to about a second:
// beyond that the tap's audio waits in the server's queue, like the source's (and beyond the
// backlog the oldest goes, counted as lost).
void AppCapture::pull(Tap& tap) {
    pa_stream* stream = tap.stream;
    if (!stream || pa_stream_get_state(stream) != PA_STREAM_READY) return;
    const size_t frameBytes = feed_.frameBytes;
    size_t readable = pa_stream_readable_size(stream);
    uint64_t dropped = 0;
    while (readable != static_cast<size_t>(-1) && readable > feed_.backlogCap) {
        const void* data = nullptr;
        size_t length = 0;
        if (pa_stream_peek(stream, &data, &length) < 0 || length == 0) break;
        pa_stream_drop(stream);
        dropped += length;
        readable -= std::min(readable, length);
    }
    if (dropped > 0) feed_.countLost(dropped);

    const uint64_t keep = uint64_t(feed_.format.sampleRate) * frameBytes;
    const bool lone = alone(tap);
    while (feed_.stash.size() - feed_.stashAt < keep) {
        const void* data = nullptr;
        size_t length = 0;
        if (pa_stream_peek(stream, &data, &length) < 0 || length == 0) break;
        const size_t frames = length / frameBytes;
        // While the feed is stopped (and the tap not yet paused) the sound is not recorded.
        if (feed_.running) {
            const auto* bytes = static_cast<const uint8_t*>(data);
            if (lone && bytes && mix_.empty()) {
                // The only tap delivering, with nothing of another waiting: its bytes are the mix.
                direct_.insert(direct_.end(), bytes, bytes + frames * frameBytes);
            } else {
                const size_t end = (tap.at + frames) * channels_;
                if (mix_.size() < end) mix_.resize(end, 0);
                // A hole the server reports (data null) is silence: the tap only moves on.
                if (bytes) {
                    int32_t* into = mix_.data() + tap.at * channels_;
                    for (size_t i = 0; i < frames * channels_; ++i)
                        into[i] += static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
                }
                tap.at += frames;
            }
            tap.failures = 0;
        }
        pa_stream_drop(stream);
    }
    if (!direct_.empty()) {
        feed_.mixedArrived(direct_.data(), direct_.size());
        direct_.clear();
    }
    emit();
}

bool AppCapture::delivering(const Tap& tap) {
    return !tap.corked && !tap.ended && tap.stream &&
           pa_stream_get_state(tap.stream) == PA_STREAM_READY;
}

bool AppCapture::alone(const Tap& tap) const {
    return std::none_of(taps_.begin(), taps_.end(), [&](const auto& other) {
        return other.get() != &tap && delivering(*other);
    });
}

// Hands what every delivering tap has filled to the feed.
void AppCapture::emit() {
    const uint64_t total = pendingFrames();
    if (total == 0) return;
    const uint64_t stallFrames = feed_.format.sampleRate / 4;
    uint64_t horizon = total;
    for (const auto& tap : taps_)
        if (delivering(*tap)) horizon = std::min(horizon, tap->at);
    horizon = std::max(horizon, total > stallFrames ? total - stallFrames : 0);
    if (horizon == 0) return;
    for (auto& tap : taps_) tap->at = tap->at > horizon ? tap->at - horizon : 0;

    const size_t samples = horizon * channels_;
    out_.resize(samples * 2);
    for (size_t i = 0; i < samples; ++i) {
        const auto value = static_cast<uint16_t>(clipped(mix_[i]));
        out_[2 * i] = static_cast<uint8_t>(value & 0xff);
        out_[2 * i + 1] = static_cast<uint8_t>(value >> 8);
    }
    mix_.erase(mix_.begin(), mix_.begin() + static_cast<std::ptrdiff_t>(samples));
    feed_.mixedArrived(out_.data(), out_.size());
}

// The feed's side.

CaptureFeed::CaptureFeed() = default;
CaptureFeed::~CaptureFeed() = default;

bool CaptureFeed::appIdle() const {
    return !app || app->idle();
}

void CaptureFeed::recordApplication(const std::string& name) {
    if (name == (app ? app->name() : std::string())) return;
    const auto now = Clock::now();
    // What the current input delivered so far is kept; its latency and the time until the new
    // input delivers are silence, as after a stream that went away.
    if (running) drain();
    app.reset();
    release();
    retargeting = false;
    deviceGone = false;
    if (running && gap != Gap::Idle) {
        if (gap == Gap::None) gapStarts();
        gap = Gap::Idle;
    }
    if (!name.empty()) {
        app = std::make_unique<AppCapture>(*this, name);
        app->setRunning(running);
    } else {
        reopen();
    }
    if (tick) PulseConnection::instance().restartTimer(tick, nextTick(now));
}

void CaptureFeed::mixedArrived(const uint8_t* bytes, size_t n) {
    if (n == 0 || !running) return;
    const auto now = Clock::now();
    arrived(now, n);
    if (stashAt > 0) {
        stash.erase(stash.begin(), stash.begin() + static_cast<std::ptrdiff_t>(stashAt));
        stashAt = 0;
    }
    stash.insert(stash.end(), bytes, bytes + n);
    fedFrames += n / frameBytes;
    drain();
    if (gap == Gap::None && stash.empty()) measureLag();
    if (tick) PulseConnection::instance().restartTimer(tick, nextTick(now));
}

// The application's streams changed (one came, went, paused or played on): once nothing of it
// plays, its time is silence from the last data on, without waiting to see whether data is late.
void CaptureFeed::appChanged() {
    if (!running || !appIdle() || gap == Gap::Idle) return;
    if (gap == Gap::None) gapStarts();
    goIdle();
}

void CaptureFeed::appServerLost() {
    serverLost = true;
    if (lost) return;
    lost = true;
    lostAt = Clock::now();
    if (running && gap != Gap::Idle) {
        if (gap == Gap::None) gapStarts();
        gap = Gap::Idle;
    }
    if (tick) PulseConnection::instance().restartTimer(tick, 0);
}

void CaptureFeed::appServerBack() {
    if (!lost) return;
    lost = false;
    deviceGone = false;
    if (!serverLost) return;
    lastOutageMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lostAt).count();
    serverLost = false;
    ++returns;
}
