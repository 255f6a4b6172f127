#pragma once
// The mixer's own connection to the sound server, for pulsesourcebackend.cpp only (this header
// carries libpulse types). It shares the process's mainloop thread (PulseConnection) but has a
// context of its own, so that its change subscription never meets the capture layer's context.
//
// The connection follows the server by itself: when it fails (the server went away or was
// restarted) the mainloop thread connects again every kRetryUsec until a server answers, and
// every ready connection subscribes to the server's changes at once, whoever asked for it.
// A connection that follows a lost one is announced (onReconnected) once its subscription is in
// place: what the server has may differ in any way from what was read before.
//
// Threads: the main thread calls every method except onEvent's and onReconnected's targets; it
// takes the mainloop lock itself (Lock) around each call. The mainloop thread runs the
// callbacks, which copy results and signal, calls the event function (with the lock held) for
// every change the server reports, and connects again (from a timer, never inside a callback of
// the context it replaces).

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "soundserver/pulseconnection.h"

struct ServerSource {
    uint32_t index = PA_INVALID_INDEX;
    std::string name;
    std::string description;
    uint8_t channels = 0;
    std::vector<pa_volume_t> volume;  // one per channel
    bool mute = false;
    bool isMonitor = false;
    std::vector<std::pair<std::string, std::string>> ports;  // name, description
    std::string activePort;
};

class PulseMixerServer {
public:
    // Mainloop thread, lock held: the kind of change and the facility's object index.
    using EventFunction = std::function<void(pa_subscription_event_type_t type, uint32_t index)>;
    // Mainloop thread, lock held: a connection after a lost one is ready and subscribed.
    using ReconnectedFunction = std::function<void()>;

    PulseMixerServer(EventFunction onEvent, ReconnectedFunction onReconnected);
    ~PulseMixerServer();

    PulseMixerServer(const PulseMixerServer&) = delete;
    PulseMixerServer& operator=(const PulseMixerServer&) = delete;

    // Every method below: main thread, mainloop lock held. Each connects (again) when needed
    // and reports failure (empty result, false) when no server answers.
    std::optional<std::vector<ServerSource>> sources();
    std::optional<ServerSource> source(const std::string& name);
    std::optional<ServerSource> source(uint32_t index);
    // The monitor source of the server's default sink.
    std::optional<std::string> defaultSinkMonitor();
    // The applications playing now: one name per application that has playback streams (sink
    // inputs), its application.name, else its binary's name, in the order their first streams
    // began. The program's own streams (its player) are left out.
    std::optional<std::vector<std::string>> applications();
    // The source a record stream (source output) reads from.
    std::optional<uint32_t> sourceOfStream(uint32_t streamIndex);

    bool setVolume(const std::string& source, const std::vector<pa_volume_t>& volume);
    bool setMute(const std::string& source, bool mute);
    bool setPort(const std::string& source, const std::string& port);
    bool moveStream(uint32_t streamIndex, const std::string& source);

    uint32_t protocolVersion();

    // Main thread, lock held; never waits for the server, nor for a connection: sends the
    // volume on the connected context and returns the request (the caller unrefs it), whose
    // done is called on the mainloop thread with the server's answer unless the request is
    // cancelled. Null when there is no connected context or the request could not be made.
    pa_operation* sendVolume(const std::string& source, const std::vector<pa_volume_t>& volume,
                             pa_context_success_cb_t done, void* userdata);
    // Lock held. The last error of the context, for a request that failed.
    std::string lastErrorText() const;

private:
    pa_context* context();
    void dropContext();
    // Lock held: replaces the context by a new one that is connecting; false when that failed
    // at once (a retry is then scheduled).
    bool startConnecting();
    void retryLater();
    bool complete(pa_operation* op);
    static void stateChanged(pa_context* context, void* userdata);
    static void subscribed(pa_context* context, int success, void* userdata);
    static void retry(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv,
                      void* userdata);

    // How often a connection that failed is tried again.
    static constexpr pa_usec_t kRetryUsec = 250 * PA_USEC_PER_MSEC;

    EventFunction onEvent_;
    ReconnectedFunction onReconnected_;
    // Lock held.
    pa_context* context_ = nullptr;
    pa_time_event* retryTimer_ = nullptr;
    bool everReady_ = false;  // a connection has been ready before
    bool announce_ = false;   // the connection subscribing now is to be announced
    bool waiting_ = false;    // a request of the main thread waits for a connection
};
