#pragma once
// The feeding side of a capture buffer: the record stream, the looping ring it fills, the
// silence that stands for time an idle source does not deliver, and the stream's return after
// the sound server went away. For capturestream.cpp and the feed's own files only (this
// header carries libpulse types).
//
// Threads: the mainloop thread runs every callback here (stream state, data, moves, the server's
// answers about the source, the tick). The main thread creates, starts, stops and frees the
// feed, each with the mainloop lock held, and reads the ring. Members marked "mainloop lock"
// are only touched with that lock held; "ring mutex" members under ringMutex by any thread;
// atomics are published for the main thread. Lock order: mainloop lock, then ring mutex. The
// ring bytes need no lock: the feed writes only behind `written` and never reaches `consumed`,
// and the reader only reads between the two.
//
// Idle or late: when no data came for kGapThreshold, the feed asks the server about the source.
// A suspended source, or the monitor of a sink that plays nothing, is idle: silence fills the
// gap at the real-time rate, and also any time since the start that the audio taken in does
// not cover (what a server that went away never delivered). A source the server calls running is late
// (the server or this program starved of CPU, a stopped server): it gains nothing, and its
// delayed audio lands where it belongs. Only after kLongSilence without data is such a source
// taken as idle too. While the server is gone the feed is idle as well, so a recording's
// timeline stays true across the outage.

#include <pulse/pulseaudio.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/audioformat.h"

class AppCapture;
class NotifyEvents;

// How long the feed waits on a source, shared by its parts (capturefeed.cpp, capturegap.cpp,
// capturereturn.cpp).
namespace feedtiming {
using namespace std::chrono_literals;
// A source that delivered nothing for this long may be idle: the server is asked. Sources
// normally deliver every 50-250 ms.
inline constexpr auto kGapThreshold = 500ms;
// A source the server calls running that sends nothing for this long is idle after all (a pipe
// nobody writes into). Far longer than any stall of the server or of this program.
inline constexpr auto kLongSilence = 3s;
// How long a move asked of the server may take before the stream is opened anew on the source.
inline constexpr auto kRetargetWait = 300ms;
// A lag beyond this is no latency but a source that fell behind: silence does not keep it.
inline uint64_t maxLagFrames(const WaveFormat& format) {
    return format.sampleRate / 2;
}
}  // namespace feedtiming

struct CaptureFeed {
    using Clock = std::chrono::steady_clock;
    enum class Gap { None, Asking, Late, Idle };

    CaptureFeed();
    ~CaptureFeed();

    // Fixed after construction.
    WaveFormat format;
    uint32_t ringSize = 0;
    std::vector<uint8_t> ring;
    uint32_t frameBytes = 0;
    uint64_t backlogCap = 0;  // bytes
    pa_buffer_attr attr{};

    // Mainloop lock.
    pa_stream* stream = nullptr;
    // The source the stream records from; absent: the server's default (and wherever the server
    // moves the stream). A named source is never replaced by another one: when it goes away,
    // or the server moves the stream elsewhere (its stream rescue, a session manager's policy),
    // the stream is given up and reopened on that source once it is there again.
    std::optional<std::string> source;
    // The server moved the stream off `source` (its stream rescue): its data is not taken, and
    // the tick opens it again on `source`.
    bool strayed = false;
    // A move to `source` was asked for: when the stream is not there by retargetBy (a server
    // that does not move a stream which may not be handed elsewhere), it is opened there anew.
    bool retargeting = false;
    Clock::time_point retargetBy;
    pa_time_event* tick = nullptr;
    bool running = false;
    bool suspended = false;
    std::vector<uint8_t> stash;  // the part of a peeked fragment the ring had no room for
    size_t stashAt = 0;
    Clock::time_point lastArrival;
    Gap gap = Gap::None;
    Clock::time_point runStart;  // when capture last started
    uint64_t fedFrames = 0;      // frames of audio and silence taken in since runStart
    Clock::time_point gapFrom;   // the last data before the current gap, and fedFrames then
    uint64_t gapFed = 0;
    // How far the audio taken in lags behind the clock while the source delivers (its latency),
    // measured whenever the server's queue is empty; silence keeps that lag, so that a gap
    // filled with it neither stretches nor shortens the timeline.
    uint64_t lagFrames = 0;
    uint64_t owedSilence = 0;    // bytes of silence due but not yet in the ring
    bool idleKnown = false;  // the server's last answer: the source is idle
    pa_operation* sourceQuery = nullptr;
    pa_operation* sinkQuery = nullptr;
    bool lost = false;  // the stream is gone (its server went away); reopened by the tick
    Clock::time_point lostAt;
    // While an application is recorded instead of the source: its taps, which deliver into the
    // stash (appcapture_p.h). There is no stream then, and no question to the server: the
    // application is idle while nothing of it plays.
    std::unique_ptr<AppCapture> app;

    // Published for the main thread.
    std::atomic<bool> serverLost{false};
    std::atomic<bool> deviceGone{false};  // the server is there but the source is not
    std::atomic<uint32_t> deviceReturns{0};
    std::atomic<int64_t> lastDeviceOutageMs{0};
    std::atomic<uint32_t> returns{0};
    std::atomic<int64_t> lastOutageMs{0};
    std::atomic<bool> waitingForRoom{false};

    // Ring mutex.
    mutable std::mutex ringMutex;
    uint64_t written = 0;   // absolute byte count placed in the ring
    uint64_t consumed = 0;  // absolute byte count the reader has handed back
    uint64_t bytesLost = 0;
    std::vector<uint32_t> positions;
    std::shared_ptr<NotifyEvents> events;

    // Sets the fixed part for format and a ring of ringBytes (validated by the caller).
    void setUp(const WaveFormat& waveFormat, uint32_t ringBytes);

    // Creates the stream on context for the source named device (nullptr: the default) and
    // connects it, corked unless running. Returns PA_OK or the libpulse error; on error no
    // stream is left.
    int connect(pa_context* context, const char* device);
    // Frees the stream (and any question to the server about it). Not from the stream's own
    // callbacks.
    void release();
    // release() and the tick: nothing of this feed is called back afterwards.
    void shutdown();
    void startTicking();
    // The named source is not there to connect to: no stream, counted as gone with its source
    // (the time until it is back is silence); the tick connects once it is there.
    void sourceAbsent() { streamFailed(); }

    bool streamReady() const { return stream && pa_stream_get_state(stream) == PA_STREAM_READY; }
    // The source the stream is about to be moved to, so that the move is not taken for the
    // server's own.
    void retarget(const std::string& name);

    // Starts or stops the feed's clock (the stream is corked by the caller).
    void started(Clock::time_point now);
    void stopping(Clock::time_point now);

    // Moves as much as the ring has room for: due silence first, then the stashed remainder,
    // then the server's queue.
    void drain();

    // Free bytes the feed may still write; the ring keeps one frame free so that a full ring
    // never looks empty to a reader comparing positions.
    uint64_t room() const;
    // Appends n bytes (zeros when data is null); n must not exceed room().
    void put(const uint8_t* data, size_t n);
    void countLost(uint64_t bytes);

    // Records the application named name from now on (empty: the source again), in the same
    // ring and timeline (appmix.cpp).
    void recordApplication(const std::string& name);
    // For the application's taps: n bytes of their mix arrived now; their connection to the
    // server went away, or is back.
    void mixedArrived(const uint8_t* bytes, size_t n);
    void appChanged();
    void appServerLost();
    void appServerBack();

private:
    bool appIdle() const;
    void arrived(Clock::time_point now, size_t readable);
    void checkGap(Clock::time_point now);
    void askServer();
    void answered(bool idle);
    void goIdle();
    void accrueSilence(Clock::time_point now);
    void accrueSilenceSoFar(Clock::time_point now);
    void gapStarts();
    uint64_t framesBetween(Clock::time_point from, Clock::time_point to) const;
    size_t queuedBytes() const;
    void dropBeyondBacklog();
    void measureLag();
    void dropQueries();
    void streamFailed();
    void streamReadyAgain();
    void strayedOff();
    void checkRetarget(Clock::time_point now);
    void reopen();
    pa_usec_t nextTick(Clock::time_point now) const;
    void onTick();

    static void stateChanged(pa_stream* stream, void* userdata);
    static void readable(pa_stream* stream, size_t bytes, void* userdata);
    static void moved(pa_stream* stream, void* userdata);
    static void suspendedChanged(pa_stream* stream, void* userdata);
    static void sourceAnswered(pa_context* context, const pa_source_info* info, int eol,
                               void* userdata);
    static void sinkAnswered(pa_context* context, const pa_sink_info* info, int eol,
                             void* userdata);
    static void ticked(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when,
                       void* userdata);
};
