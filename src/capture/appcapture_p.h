#pragma once
// Recording one application alone: a tap (a record stream that monitors one playback stream)
// for every playback stream of the application, on the monitor of the sink that stream plays
// on, all mixed into the capture feed's format. For the feed's own files only (this header
// carries libpulse types).
//
// The application is found by name: a playback stream belongs to it when its application.name
// (else its application.process.binary) equals the name. The taps follow the application on a
// connection of their own that watches the server's playback streams: a new stream gets a tap,
// a tap whose stream ended goes, and a tap the server ended while its stream goes on (a move to
// another sink ends it on PulseAudio) is opened again where the stream plays now. A tap never
// records anything else: it is tied to its stream and never handed to another device. While
// the feed runs, a paused "pacer" on every output's monitor keeps the outputs from mixing far
// ahead, so that a tap opened just after its stream started misses at most about an eighth of
// a second of it (apppacer.cpp).
//
// Threads: everything here runs on the mainloop thread or with the mainloop lock held, like the
// feed it belongs to (capturefeed_p.h).
//
// Mixing: each tap delivers at its own pace. The mix holds what the taps delivered beyond what
// went to the feed, summed in 32 bits; a tap's position says how far it filled it. What every
// delivering tap has filled goes to the feed, clipped to 16 bits. A tap that delivers nothing
// (paused, or not running yet) holds nobody back; one that falls behind the others by more than
// kStallFrames' worth is overtaken, and what it delivers later joins where the mix stands. A
// tap that delivers alone while nothing waits in the mix skips it: its bytes go to the feed as
// they are, so recording one stream costs no more than recording a device.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct CaptureFeed;

class AppCapture {
public:
    using Clock = std::chrono::steady_clock;

    // Starts looking for the application's streams (connecting, without waiting). Lock held.
    AppCapture(CaptureFeed& feed, std::string name);
    // Ends every tap and the connection; nothing is called back afterwards. Lock held.
    ~AppCapture();
    AppCapture(const AppCapture&) = delete;
    AppCapture& operator=(const AppCapture&) = delete;

    const std::string& name() const { return name_; }
    // True while nothing of the application plays: no tap runs on a stream that is not paused.
    bool idle() const;
    // The feed starts or stops: the taps run or pause with it.
    void setRunning(bool running);

private:
    struct Tap {
        AppCapture* owner = nullptr;
        uint32_t sinkInput = PA_INVALID_INDEX;
        uint32_t sink = PA_INVALID_INDEX;  // where the tap was opened
        pa_stream* stream = nullptr;
        uint64_t at = 0;       // frames of the mix this tap filled
        bool corked = false;   // the application paused its stream
        bool openedPaused = false;  // opened while the feed was stopped
        bool ended = false;    // the server ended the tap; opened again by the next look
        int failures = 0;      // ends in a row without data, for the pause before the next try
        Clock::time_point retryAt;
    };
    struct Found {
        uint32_t sinkInput;
        uint32_t sink;
        bool corked;
    };

    // The connection (appcapture.cpp).
    void connect();
    void dropConnection();
    void connectionChanged();
    void look();
    void lookDone();
    void apply();
    // A record stream in the feed's format, tied to what it records; nullptr when it failed.
    pa_stream* newStream(const char* name);
    // False when the tap could not be opened (it is tried again after a pause).
    bool openTap(Tap& tap, uint32_t sink);
    void scheduleRetry(Tap& tap, Clock::time_point now);
    void closeTap(Tap& tap);
    void tapEnded(Tap& tap);
    void onTimer();
    void wakeIn(std::chrono::milliseconds delay);
    bool ready() const;

    // The pacers (apppacer.cpp): one for each output the last look found while running.
    void pace();
    void closePacers();
    static void closePacer(pa_stream* stream);

    // The mix (appmix.cpp).
    void pull(Tap& tap);
    void emit();
    static bool delivering(const Tap& tap);
    // True when no other tap delivers: this one's bytes go to the feed as they are.
    bool alone(const Tap& tap) const;
    uint64_t pendingFrames() const;

    static void stateChanged(pa_context* context, void* userdata);
    static void eventArrived(pa_context* context, pa_subscription_event_type_t type,
                             uint32_t index, void* userdata);
    static void sinkListed(pa_context* context, const pa_sink_info* info, int eol,
                           void* userdata);
    static void inputListed(pa_context* context, const pa_sink_input_info* info, int eol,
                            void* userdata);
    static void tapStateChanged(pa_stream* stream, void* userdata);
    static void tapReadable(pa_stream* stream, size_t bytes, void* userdata);
    static void ticked(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when,
                       void* userdata);

    CaptureFeed& feed_;
    const std::string name_;
    const unsigned channels_;
    pa_context* context_ = nullptr;
    bool failed_ = false;         // it failed; replaced by the timer
    Clock::time_point lastAttempt_;
    pa_time_event* timer_ = nullptr;
    pa_operation* sinksOp_ = nullptr;
    pa_operation* inputsOp_ = nullptr;
    bool lookAgain_ = false;      // something changed while a look was under way
    std::map<uint32_t, std::string> monitors_;  // sink index -> its monitor source (a look's)
    std::vector<Found> found_;                   // the application's streams (a look's)
    std::vector<std::unique_ptr<Tap>> taps_;
    std::map<uint32_t, pa_stream*> pacers_;      // sink index -> its pacer
    bool running_ = false;
    std::vector<int32_t> mix_;    // interleaved samples from the mix's start
    std::vector<uint8_t> out_;    // the mixed bytes on their way to the feed
    std::vector<uint8_t> direct_; // a lone tap's bytes on their way to the feed
};
