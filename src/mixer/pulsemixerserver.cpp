/*
 * Reads and changes the sound server's sources for the mixer over a connection of its own, turning
 * asynchronous requests into calls that return a result. A request method first gets a ready
 * connection from context(), then starts an operation and passes it to complete(), which sleeps
 * until the callback has filled the caller's local variable and signalled. Failure comes back as
 * nullopt, false or 0. Beside this, the state callback and the retry timer rebuild a lost
 * connection and subscribe again. These methods take no lock themselves, so the caller must hold
 * the mainloop lock around them.
 */
#include "mixer/pulsemixerserver_p.h"
#include "soundserver/callbackbarrier.h"

#include <unistd.h>

#include <algorithm>

#include "common/logging.h"

// Callbacks run on the mainloop thread with the lock held; they copy into a request that the
// main thread waits on (under the same lock) and signal. The connection's own callbacks and its
// retry timer run there too and keep it connected and subscribed. See the header.

namespace {

void signalAll() noexcept {
    PulseConnection::instance().signal();
}

// Shared by the requests that change something. The flag it fills is the server's verdict, which
// is separate from the operation being done: a refused request also completes, with success 0.
void succeeded(pa_context*, int success, void* userdata) {
    callbackBarrier("succeeded", [&] {
        *static_cast<bool*>(userdata) = success != 0;
        signalAll();
    });
}

// Copies everything out, because the library's structure is valid only during the callback. The
// volume keeps one value per channel: a stereo source at 100% gives channels 2 and volume {65536,
// 65536}.
ServerSource copySource(const pa_source_info& info) {
    ServerSource s;
    s.index = info.index;
    s.name = info.name ? info.name : "";
    s.description = info.description ? info.description : s.name;
    s.channels = info.volume.channels;
    s.volume.assign(info.volume.values, info.volume.values + info.volume.channels);
    s.mute = info.mute != 0;
    // A monitor source carries the index of the sink it listens to; an ordinary input carries
    // PA_INVALID_INDEX there.
    s.isMonitor = info.monitor_of_sink != PA_INVALID_INDEX;
    for (uint32_t i = 0; i < info.n_ports; ++i) {
        const pa_source_port_info* port = info.ports[i];
        if (!port || !port->name) continue;
        // Stored as the port's name, which the server knows it by, then the text to show, which
        // falls back to the name. Ports without a name are skipped above, since setPort() could
        // not address them.
        s.ports.emplace_back(port->name, port->description ? port->description : port->name);
    }
    if (info.active_port && info.active_port->name) s.activePort = info.active_port->name;
    return s;
}

// Called once per source with eol 0, then once more with a nonzero eol: positive at the end of the
// list, negative on an error such as an unknown name. Signalling on either keeps the waiting
// thread from sleeping until its deadline. After an error nothing has been added, which source()
// recognises by the empty vector.
void sourceListed(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    callbackBarrier("sourceListed", [&] {
        auto* found = static_cast<std::vector<ServerSource>*>(userdata);
        if (eol == 0 && info) found->push_back(copySource(*info));
        if (eol != 0) signalAll();
    });
}

void serverListed(pa_context*, const pa_server_info* info, void* userdata) {
    callbackBarrier("serverListed", [&] {
        auto* name = static_cast<std::string*>(userdata);
        if (info && info->default_sink_name) *name = info->default_sink_name;
        signalAll();
    });
}

void sinkListed(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    callbackBarrier("sinkListed", [&] {
        auto* monitor = static_cast<std::string*>(userdata);
        if (eol == 0 && info && info->monitor_source_name) *monitor = info->monitor_source_name;
        if (eol != 0) signalAll();
    });
}

void streamListed(pa_context*, const pa_source_output_info* info, int eol, void* userdata) {
    callbackBarrier("streamListed", [&] {
        auto* source = static_cast<uint32_t*>(userdata);
        if (eol == 0 && info) *source = info->source;
        if (eol != 0) signalAll();
    });
}

// The name an application's playback stream goes by; empty for the program's own streams and
// for a stream that names nothing.
std::string applicationOf(const pa_sink_input_info& info) {
    // The property is text, so the own process id is turned into text for the comparison. Without
    // this test the program's own playback would be listed as an application.
    const char* pid = pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (pid && std::to_string(::getpid()) == pid) return {};
    // The order sets the preference: an empty application name counts as absent, so a stream with
    // name "" and binary "player" is called "player".
    for (const char* key : {PA_PROP_APPLICATION_NAME, PA_PROP_APPLICATION_PROCESS_BINARY}) {
        const char* value = pa_proplist_gets(info.proplist, key);
        if (value && *value) return value;
    }
    return {};
}

void sinkInputListed(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
    callbackBarrier("sinkInputListed", [&] {
        auto* names = static_cast<std::vector<std::string>*>(userdata);
        if (eol == 0 && info) {
            std::string name = applicationOf(*info);
            // Keeps one entry per name in the order first seen: streams of A, B and A give {A, B}.
            if (!name.empty() && std::find(names->begin(), names->end(), name) == names->end())
                names->push_back(std::move(name));
        }
        if (eol != 0) signalAll();
    });
}

void subscriptionEvent(pa_context*, pa_subscription_event_type_t type, uint32_t index,
                       void* userdata) {
    callbackBarrier("subscriptionEvent", [&] {
        // The userdata is the address of the object's onEvent_ member, not the object. The
        // function runs on the mainloop thread, so it must not call a method that waits for an
        // answer, which that same thread has to deliver.
        auto* onEvent = static_cast<PulseMixerServer::EventFunction*>(userdata);
        if (*onEvent) (*onEvent)(type, index);
    });
}

}  // namespace

PulseMixerServer::PulseMixerServer(EventFunction onEvent, ReconnectedFunction onReconnected)
    : onEvent_(std::move(onEvent)), onReconnected_(std::move(onReconnected)) {}

// The lock keeps callbacks from running while the context and the timer go; both hold a pointer to
// this object.
PulseMixerServer::~PulseMixerServer() {
    PulseConnection& connection = PulseConnection::instance();
    PulseConnection::Lock lock(connection);
    dropContext();
    connection.freeTimer(retryTimer_);
    retryTimer_ = nullptr;
}

// Detaches the callbacks before disconnecting, because disconnecting changes the state to
// terminated and would otherwise reach stateChanged(), which would arm the retry timer for a
// connection dropped on purpose.
void PulseMixerServer::dropContext() {
    if (!context_) return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    if (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

// Replaces any present context with a new one and returns once connecting has begun, not once it
// is ready; context() does the waiting. Where the library fails to create or connect the context,
// the timer is armed before returning false.
bool PulseMixerServer::startConnecting() {
    dropContext();
    PulseConnection& connection = PulseConnection::instance();
    if (!connection.mainloop()) return false;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(connection.mainloop()), "Kestrova");
    if (!context_) {
        retryLater();
        return false;
    }
    pa_context_set_state_callback(context_, stateChanged, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        dropContext();
        retryLater();
        return false;
    }
    return true;
}

// Reuses the one timer, so several failures in a row push the next attempt back instead of
// stacking up attempts.
void PulseMixerServer::retryLater() {
    PulseConnection& connection = PulseConnection::instance();
    if (retryTimer_) {
        connection.restartTimer(retryTimer_, kRetryUsec);
    } else {
        retryTimer_ = connection.newTimer(kRetryUsec, retry, this);
    }
}

void PulseMixerServer::retry(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                             void* userdata) {
    callbackBarrier("retry", [&] {
        auto* self = static_cast<PulseMixerServer*>(userdata);
        // A connection made meanwhile (by a request of the main thread) stays.
        if (self->context_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(self->context_))) return;
        self->startConnecting();
    });
}

void PulseMixerServer::stateChanged(pa_context* context, void* userdata) {
    callbackBarrier("stateChanged", [&] {
        auto* self = static_cast<PulseMixerServer*>(userdata);
        // A state change of a context that has since been replaced must not act on the current
        // one, though it still wakes the waiters below.
        if (context == self->context_) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) {
                // Subscribed before any request of the main thread goes out on it: the server
                // answers in order, so nothing that changes after a list is read goes unseen.
                // Announced unless it is the first, which a request is waiting for: what that
                // request's caller reads is all there is to read.
                self->announce_ = self->everReady_ || !self->waiting_;
                self->everReady_ = true;
                pa_context_set_subscribe_callback(context, subscriptionEvent, &self->onEvent_);
                const auto mask = static_cast<pa_subscription_mask_t>(
                    PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK |
                    PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK_INPUT);
                if (pa_operation* op = pa_context_subscribe(context, mask, subscribed, self)) {
                    pa_operation_unref(op);
                } else {
                    qCWarning(lcMixer, "Subscribing to the sound server's changes failed: %s",
                              pa_strerror(pa_context_errno(context)));
                }
            } else if (!PA_CONTEXT_IS_GOOD(state)) {
                // Replaced from the timer: a context is never freed inside its own callback.
                self->retryLater();
            }
        }
        signalAll();
    });
}

void PulseMixerServer::subscribed(pa_context* context, int success, void* userdata) {
    callbackBarrier("subscribed", [&] {
        auto* self = static_cast<PulseMixerServer*>(userdata);
        if (context != self->context_) return;
        if (!success) {
            qCWarning(lcMixer, "Subscribing to the sound server's changes failed: %s",
                      pa_strerror(pa_context_errno(context)));
        }
        // Announced also without a subscription: the lists are read again all the same.
        if (self->announce_ && self->onReconnected_) self->onReconnected_();
        self->announce_ = false;
    });
}

// Returns a ready context, connecting first if needed, or null on failure or timeout. It may block
// up to the connect deadline, and the wait lets the mainloop thread run, so other members can
// change meanwhile.
pa_context* PulseMixerServer::context() {
    PulseConnection& connection = PulseConnection::instance();
    if (context_) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) return context_;
        // A failed context is replaced; one that is connecting (again, from the timer) is
        // waited for.
        if (!PA_CONTEXT_IS_GOOD(state) && !startConnecting()) return nullptr;
    } else if (!startConnecting()) {
        return nullptr;
    }
    PulseConnection::Deadline deadline(connection, PulseConnection::kConnectDeadlineUsec);
    waiting_ = true;
    // Clears the flag on every way out of the loop, so that a later connection made by the timer
    // is not taken for one a request waits for.
    struct Waiting {
        bool& flag;
        ~Waiting() { flag = false; }
    } waiting{waiting_};
    for (;;) {
        // Read afresh each round, since the timer may have replaced or dropped the context during
        // the wait.
        if (!context_) return nullptr;
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) return context_;
        if (!PA_CONTEXT_IS_GOOD(state)) return nullptr;  // the timer tries again
        if (!deadline.wait()) {
            // A server that accepts the connection and then says nothing: stopped or stuck.
            connection.requestTimedOut("Connecting to the sound server for its device list");
            // A context still connecting counts as good, so retry() would leave it in place;
            // dropping it lets the timer start a new one.
            dropContext();
            retryLater();
            return nullptr;
        }
    }
}

// Waits for the operation, releases it and tells whether it ran to its end. A null operation, a
// lost connection and a timeout all give false. On return the callback has either run or been
// cancelled, which is what lets callers pass pointers to their local variables.
bool PulseMixerServer::complete(pa_operation* op) {
    if (!op) return false;
    PulseConnection& connection = PulseConnection::instance();
    PulseConnection::Deadline deadline(connection);
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
        // A state change signals too, so a connection lost during the wait ends it here rather
        // than at the deadline.
        if (!context_ || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
            pa_operation_cancel(op);
            break;
        }
        if (!deadline.wait()) {
            // Cancelled, its callback is never called: the caller's data may go.
            pa_operation_cancel(op);
            connection.requestTimedOut("A request for the sound server's devices");
            break;
        }
    }
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
}

std::optional<std::vector<ServerSource>> PulseMixerServer::sources() {
    pa_context* c = context();
    if (!c) return std::nullopt;
    std::vector<ServerSource> found;
    if (!complete(pa_context_get_source_info_list(c, sourceListed, &found))) return std::nullopt;
    return found;
}

std::optional<ServerSource> PulseMixerServer::source(const std::string& name) {
    pa_context* c = context();
    if (!c) return std::nullopt;
    std::vector<ServerSource> found;
    if (!complete(pa_context_get_source_info_by_name(c, name.c_str(), sourceListed, &found)) ||
        found.empty())
        return std::nullopt;
    return found.front();
}

std::optional<ServerSource> PulseMixerServer::source(uint32_t index) {
    pa_context* c = context();
    if (!c) return std::nullopt;
    std::vector<ServerSource> found;
    if (!complete(pa_context_get_source_info_by_index(c, index, sourceListed, &found)) ||
        found.empty())
        return std::nullopt;
    return found.front();
}

// Takes two requests, as the server's information names only the default sink, and the sink's own
// entry names its monitor. Without a default sink the name stays empty and the second request is
// not sent.
std::optional<std::string> PulseMixerServer::defaultSinkMonitor() {
    pa_context* c = context();
    if (!c) return std::nullopt;
    std::string sink;
    if (!complete(pa_context_get_server_info(c, serverListed, &sink)) || sink.empty())
        return std::nullopt;
    std::string monitor;
    if (!complete(pa_context_get_sink_info_by_name(c, sink.c_str(), sinkListed, &monitor)) ||
        monitor.empty())
        return std::nullopt;
    return monitor;
}

std::optional<std::vector<std::string>> PulseMixerServer::applications() {
    pa_context* c = context();
    if (!c) return std::nullopt;
    std::vector<std::string> names;
    if (!complete(pa_context_get_sink_input_info_list(c, sinkInputListed, &names)))
        return std::nullopt;
    return names;
}

std::optional<uint32_t> PulseMixerServer::sourceOfStream(uint32_t streamIndex) {
    pa_context* c = context();
    if (!c) return std::nullopt;
    uint32_t source = PA_INVALID_INDEX;
    // The index keeps its invalid starting value when the server knows no such stream, which gives
    // nullopt.
    if (!complete(pa_context_get_source_output_info(c, streamIndex, streamListed, &source)) ||
        source == PA_INVALID_INDEX)
        return std::nullopt;
    return source;
}

namespace {

// The values array is fixed at PA_CHANNELS_MAX entries, so callers check the size first; that also
// keeps the count within uint8_t.
pa_cvolume channelVolumes(const std::vector<pa_volume_t>& volume) {
    pa_cvolume cv;
    pa_cvolume_init(&cv);
    cv.channels = static_cast<uint8_t>(volume.size());
    for (size_t i = 0; i < volume.size(); ++i) cv.values[i] = volume[i];
    return cv;
}

}  // namespace

bool PulseMixerServer::setVolume(const std::string& source,
                                 const std::vector<pa_volume_t>& volume) {
    pa_context* c = context();
    if (!c || volume.empty() || volume.size() > PA_CHANNELS_MAX) return false;
    const pa_cvolume cv = channelVolumes(volume);
    bool ok = false;
    // The flag is read only after complete() has returned true, so it holds the server's answer.
    return complete(pa_context_set_source_volume_by_name(c, source.c_str(), &cv, succeeded, &ok)) &&
           ok;
}

// Neither connects nor waits: it returns null unless the context is ready now. The caller owns the
// returned operation and must unref it, and userdata must stay valid until the operation is done
// or cancelled.
pa_operation* PulseMixerServer::sendVolume(const std::string& source,
                                           const std::vector<pa_volume_t>& volume,
                                           pa_context_success_cb_t done, void* userdata) {
    if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY || volume.empty() ||
        volume.size() > PA_CHANNELS_MAX)
        return nullptr;
    const pa_cvolume cv = channelVolumes(volume);
    return pa_context_set_source_volume_by_name(context_, source.c_str(), &cv, done, userdata);
}

// Describes the latest error on the current context, so it should be read right after the failing
// call, before a reconnection replaces the context.
std::string PulseMixerServer::lastErrorText() const {
    return context_ ? pa_strerror(pa_context_errno(context_)) : "not connected";
}

bool PulseMixerServer::setMute(const std::string& source, bool mute) {
    pa_context* c = context();
    if (!c) return false;
    bool ok = false;
    return complete(pa_context_set_source_mute_by_name(c, source.c_str(), mute ? 1 : 0, succeeded,
                                                       &ok)) &&
           ok;
}

bool PulseMixerServer::setPort(const std::string& source, const std::string& port) {
    pa_context* c = context();
    if (!c) return false;
    bool ok = false;
    return complete(pa_context_set_source_port_by_name(c, source.c_str(), port.c_str(), succeeded,
                                                       &ok)) &&
           ok;
}

// The stream is named by its server index and the target by its source name. An index the server
// no longer has is refused, giving false.
bool PulseMixerServer::moveStream(uint32_t streamIndex, const std::string& source) {
    pa_context* c = context();
    if (!c) return false;
    bool ok = false;
    return complete(pa_context_move_source_output_by_name(c, streamIndex, source.c_str(),
                                                          succeeded, &ok)) &&
           ok;
}

// Gives 0 without a connection, so a test for a minimum version fails then.
uint32_t PulseMixerServer::protocolVersion() {
    pa_context* c = context();
    return c ? pa_context_get_server_protocol_version(c) : 0;
}
