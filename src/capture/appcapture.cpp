#include "capture/appcapture_p.h"
#include "soundserver/callbackbarrier.h"

#include <algorithm>

#include "capture/capturefeed_p.h"
#include "soundserver/pulseconnection.h"

// The application's connection and its taps. Every function here runs with the mainloop lock
// held (on the mainloop thread, or on the main thread through the feed). Nothing is freed from
// inside its own callback: a failed connection or an ended tap is only marked there, and the
// timer replaces it.

namespace {

using namespace std::chrono_literals;

// How often a connection that failed (no server) is tried again.
constexpr auto kRetry = 250ms;
// The pause before a tap that the server ended again is opened again, doubled for each end in
// a row without data in between, up to kLongestRetry.
constexpr auto kFirstRetry = 50ms;
constexpr auto kLongestRetry = 2000ms;

bool belongsTo(const pa_proplist* properties, const std::string& name) {
    const char* found = pa_proplist_gets(properties, PA_PROP_APPLICATION_NAME);
    if (!found || !*found) found = pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_BINARY);
    return found && name == found;
}

// An operation that answered: only our reference goes (from inside its callback).
void done(pa_operation*& op) {
    if (!op) return;
    pa_operation_unref(op);
    op = nullptr;
}

// An operation that may still run: it is cancelled (never from inside its callback).
void forget(pa_operation*& op) {
    if (!op) return;
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    pa_operation_unref(op);
    op = nullptr;
}

}  // namespace

AppCapture::AppCapture(CaptureFeed& feed, std::string name)
    : feed_(feed), name_(std::move(name)), channels_(feed.format.channels) {
    timer_ = PulseConnection::instance().newTimer(0, ticked, this);
    connect();
}

AppCapture::~AppCapture() {
    dropConnection();
    PulseConnection::instance().freeTimer(timer_);
}

bool AppCapture::ready() const {
    return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY;
}

void AppCapture::connect() {
    dropConnection();
    lastAttempt_ = Clock::now();
    failed_ = false;
    pa_threaded_mainloop* loop = PulseConnection::instance().mainloop();
    pa_proplist* properties = loop ? pa_proplist_new() : nullptr;
    if (properties) {
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Kestrova");
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), "Kestrova",
                                                properties);
        pa_proplist_free(properties);
    }
    if (!context_) {
        failed_ = true;
        feed_.appServerLost();
        return;
    }
    pa_context_set_state_callback(context_, stateChanged, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        failed_ = true;
        feed_.appServerLost();
    }
}

void AppCapture::dropConnection() {
    for (auto& tap : taps_) closeTap(*tap);
    taps_.clear();
    closePacers();
    forget(sinksOp_);
    forget(inputsOp_);
    lookAgain_ = false;
    if (!context_) return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    if (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

void AppCapture::stateChanged(pa_context* context, void* userdata) {
    callbackBarrier("stateChanged", [&] {
        auto* self = static_cast<AppCapture*>(userdata);
        if (context != self->context_) return;
        self->connectionChanged();
    });
}

void AppCapture::connectionChanged() {
    const pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) {
        feed_.appServerBack();
        pa_context_set_subscribe_callback(context_, eventArrived, this);
        // Playback streams for the taps, outputs that come and go for the pacers.
        pa_operation* op = pa_context_subscribe(
            context_,
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                PA_SUBSCRIPTION_MASK_SINK),
            nullptr, nullptr);
        if (op) pa_operation_unref(op);
        look();
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        // The server went away (or never answered): what the taps delivered stays, the rest
        // of the time is silence until a server answers again.
        failed_ = true;
        emit();
        feed_.appServerLost();
        wakeIn(0ms);
    }
}

void AppCapture::eventArrived(pa_context*, pa_subscription_event_type_t type, uint32_t,
                              void* userdata) {
    callbackBarrier("eventArrived", [&] {
        auto* self = static_cast<AppCapture*>(userdata);
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT ||
            (facility == PA_SUBSCRIPTION_EVENT_SINK && kind != PA_SUBSCRIPTION_EVENT_CHANGE))
            self->look();
    });
}

// Asks the server for its sinks (for their monitors) and its playback streams; the answer to
// the second, which comes after the first, is applied to the taps.
void AppCapture::look() {
    if (!ready()) return;
    if (sinksOp_ || inputsOp_) {
        lookAgain_ = true;
        return;
    }
    monitors_.clear();
    found_.clear();
    sinksOp_ = pa_context_get_sink_info_list(context_, sinkListed, this);
    inputsOp_ = pa_context_get_sink_input_info_list(context_, inputListed, this);
    if (!sinksOp_ || !inputsOp_) {
        forget(sinksOp_);
        forget(inputsOp_);
    }
}

void AppCapture::sinkListed(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    callbackBarrier("sinkListed", [&] {
        auto* self = static_cast<AppCapture*>(userdata);
        if (eol == 0 && info && info->monitor_source_name)
            self->monitors_[info->index] = info->monitor_source_name;
        if (eol != 0) done(self->sinksOp_);
    });
}

void AppCapture::inputListed(pa_context*, const pa_sink_input_info* info, int eol,
                             void* userdata) {
    callbackBarrier("inputListed", [&] {
        auto* self = static_cast<AppCapture*>(userdata);
        if (eol == 0 && info && belongsTo(info->proplist, self->name_))
            self->found_.push_back({info->index, info->sink, info->corked != 0});
        if (eol == 0) return;
        done(self->inputsOp_);
        if (eol > 0) self->lookDone();
    });
}

void AppCapture::lookDone() {
    apply();
    if (lookAgain_) {
        lookAgain_ = false;
        look();
    }
}

// Brings the taps in line with the application's streams as the last look found them.
void AppCapture::apply() {
    pace();
    const auto now = Clock::now();
    auto nextTry = Clock::time_point::max();
    for (auto it = taps_.begin(); it != taps_.end();) {
        Tap& tap = **it;
        const auto match = std::find_if(found_.begin(), found_.end(), [&](const Found& f) {
            return f.sinkInput == tap.sinkInput;
        });
        if (match == found_.end()) {
            closeTap(tap);
            it = taps_.erase(it);
            continue;
        }
        tap.corked = match->corked;
        // A tap the server ended while its stream goes on (PulseAudio ends it when the stream
        // moves to another sink) is opened again where the stream plays now. A tap that lives
        // on stays: PipeWire keeps it linked to its stream wherever that plays.
        if (tap.ended && match->sink != PA_INVALID_INDEX) {
            if (now >= tap.retryAt) {
                closeTap(tap);
                if (!openTap(tap, match->sink)) scheduleRetry(tap, now);
            }
            if (tap.ended) nextTry = std::min(nextTry, tap.retryAt);
        }
        ++it;
    }
    for (const Found& f : found_) {
        const bool known = std::any_of(taps_.begin(), taps_.end(), [&](const auto& tap) {
            return tap->sinkInput == f.sinkInput;
        });
        if (known || f.sink == PA_INVALID_INDEX) continue;
        auto tap = std::make_unique<Tap>();
        tap->owner = this;
        tap->sinkInput = f.sinkInput;
        tap->corked = f.corked;
        tap->at = pendingFrames();  // where the newest tap stands
        if (!openTap(*tap, f.sink)) {
            scheduleRetry(*tap, now);
            nextTry = std::min(nextTry, tap->retryAt);
        }
        taps_.push_back(std::move(tap));
    }
    // A tap gone may have held the mix back.
    emit();
    feed_.appChanged();
    if (nextTry != Clock::time_point::max())
        wakeIn(std::max(std::chrono::duration_cast<std::chrono::milliseconds>(nextTry - now),
                        std::chrono::milliseconds(1)));
}

pa_stream* AppCapture::newStream(const char* name) {
    pa_sample_spec sampleFormat;
    sampleFormat.format = PA_SAMPLE_S16LE;
    sampleFormat.rate = feed_.format.sampleRate;
    sampleFormat.channels = static_cast<uint8_t>(channels_);
    // A stream whose device or stream goes away is to end, never to be handed to another device
    // (PipeWire's session manager would otherwise link it to a default one).
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, "node.dont-reconnect", "true");
    pa_stream* stream =
        pa_stream_new_with_proplist(context_, name, &sampleFormat, nullptr, properties);
    pa_proplist_free(properties);
    return stream;
}

bool AppCapture::openTap(Tap& tap, uint32_t sink) {
    tap.sink = sink;
    tap.ended = true;  // until the server has it
    const auto monitor = monitors_.find(sink);
    if (monitor == monitors_.end() || !ready()) return false;
    pa_stream* stream = newStream("Kestrova capture");
    if (!stream) return false;
    if (pa_stream_set_monitor_stream(stream, tap.sinkInput) < 0) {
        pa_stream_unref(stream);
        return false;
    }
    pa_stream_set_state_callback(stream, tapStateChanged, &tap);
    pa_stream_set_read_callback(stream, tapReadable, &tap);
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    tap.openedPaused = !running_;
    if (!running_) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_START_CORKED);
    tap.stream = stream;
    if (pa_stream_connect_record(stream, monitor->second.c_str(), &feed_.attr, flags) < 0) {
        closeTap(tap);
        return false;
    }
    tap.ended = false;
    return true;
}

void AppCapture::closeTap(Tap& tap) {
    pa_stream* stream = tap.stream;
    if (!stream) return;
    tap.stream = nullptr;
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

void AppCapture::tapStateChanged(pa_stream* stream, void* userdata) {
    callbackBarrier("tapStateChanged", [&] {
        auto* tap = static_cast<Tap*>(userdata);
        if (stream != tap->stream) return;
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY) {
            // The feed started or stopped while the server was opening the tap (setRunning passes
            // over a tap that is not ready): it runs or pauses now, as the feed does.
            const bool running = tap->owner->running_;
            if (tap->openedPaused == running) {
                pa_operation* op = pa_stream_cork(stream, running ? 0 : 1, nullptr, nullptr);
                if (op) pa_operation_unref(op);
            }
        } else if (!PA_STREAM_IS_GOOD(state)) {
            tap->owner->tapEnded(*tap);
        }
    });
}

void AppCapture::scheduleRetry(Tap& tap, Clock::time_point now) {
    tap.ended = true;
    // The first retry is at once (a move's end); later ones wait longer each time.
    tap.retryAt = tap.failures == 0
                      ? now
                      : now + std::min<Clock::duration>(
                                  kFirstRetry * (1 << std::min(tap.failures - 1, 6)), kLongestRetry);
    ++tap.failures;
}

void AppCapture::tapEnded(Tap& tap) {
    if (tap.ended) return;
    scheduleRetry(tap, Clock::now());
    // Its stream may have ended too (the look drops the tap) or moved (the look opens it again
    // where it plays now).
    wakeIn(0ms);
}

void AppCapture::tapReadable(pa_stream*, size_t, void* userdata) {
    callbackBarrier("tapReadable", [&] {
        auto* tap = static_cast<Tap*>(userdata);
        tap->owner->pull(*tap);
    });
}

void AppCapture::setRunning(bool running) {
    running_ = running;
    for (auto& tap : taps_) {
        if (!tap->stream || pa_stream_get_state(tap->stream) != PA_STREAM_READY) continue;
        pa_operation* op = pa_stream_cork(tap->stream, running ? 0 : 1, nullptr, nullptr);
        if (op) pa_operation_unref(op);
    }
    pace();
}

bool AppCapture::idle() const {
    return std::none_of(taps_.begin(), taps_.end(), [](const auto& tap) {
        return !tap->corked && tap->stream &&
               pa_stream_get_state(tap->stream) == PA_STREAM_READY;
    });
}

void AppCapture::wakeIn(std::chrono::milliseconds delay) {
    PulseConnection::instance().restartTimer(
        timer_, static_cast<pa_usec_t>(delay.count()) * PA_USEC_PER_MSEC);
}

void AppCapture::ticked(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    callbackBarrier("ticked", [&] { static_cast<AppCapture*>(userdata)->onTimer(); });
}

void AppCapture::onTimer() {
    if (failed_) {
        const auto now = Clock::now();
        if (now - lastAttempt_ < kRetry) {
            wakeIn(std::chrono::duration_cast<std::chrono::milliseconds>(kRetry -
                                                                         (now - lastAttempt_)));
            return;
        }
        connect();
        // A connection refused at once is tried again later; one under way reports back.
        wakeIn(kRetry);
        return;
    }
    // Ended taps go; the look opens them again where their streams play, if they still do.
    for (auto& tap : taps_)
        if (tap->ended) closeTap(*tap);
    look();
}
