#include "capture/capturefeed_p.h"
#include "soundserver/callbackbarrier.h"

#include <algorithm>

#include "soundserver/pulseconnection.h"

// When a source delivers nothing: telling an idle source from a late one, and the silence that
// stands for an idle one's time. Every function here runs with the mainloop lock held.

using namespace feedtiming;

uint64_t CaptureFeed::framesBetween(Clock::time_point from, Clock::time_point to) const {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from);
    if (ns.count() <= 0) return 0;
    const uint64_t total = static_cast<uint64_t>(ns.count());
    const uint64_t rate = format.sampleRate;
    return total / 1000000000ull * rate + total % 1000000000ull * rate / 1000000000ull;
}

void CaptureFeed::gapStarts() {
    gapFrom = lastArrival;
    gapFed = fedFrames;
}

// Silence for an idle gap: its time at the real-time rate (after a source that delivered faster
// than that, too), and at least what the timeline since the start lacks beyond the source's
// usual latency (what a server that went away never delivered).
void CaptureFeed::accrueSilence(Clock::time_point now) {
    const uint64_t sinceStart = framesBetween(runStart, now);
    const uint64_t frames = std::max(gapFed + framesBetween(gapFrom, now),
                                     sinceStart > lagFrames ? sinceStart - lagFrames : 0);
    if (frames <= fedFrames) return;
    owedSilence += (frames - fedFrames) * frameBytes;
    fedFrames = frames;
    if (owedSilence > backlogCap) {
        countLost(owedSilence - backlogCap);
        owedSilence = backlogCap;
    }
}

// Silence for an idle gap while it lasts stays one fragment behind the clock: the data that
// ends the gap arrives a fragment at a time and begins up to a fragment before it arrives, and
// the silence stops where that data begins (arrived). Run up to now, the silence would cover
// the same time as that data, and each idle gap (each return of a server) would lengthen the
// recording by as much.
void CaptureFeed::accrueSilenceSoFar(Clock::time_point now) {
    const auto fragment = std::chrono::nanoseconds(static_cast<int64_t>(
        uint64_t(attr.fragsize / std::max<uint32_t>(frameBytes, 1)) * 1000000000ull /
        std::max<uint32_t>(format.sampleRate, 1)));
    accrueSilence(now - fragment);
}

// Data is queued: a gap, if any, ends here. An idle gap's silence runs up to where that data
// begins (it was captured over the time it lasts, up to now). A run whose source sent nothing
// at all before this, without being idle (a monitor whose sink wakes up slowly), begins here:
// the time before is the source's start-up, which no silence stood for and no later gap owes.
void CaptureFeed::arrived(Clock::time_point now, size_t readable) {
    if (readable == 0) return;
    const auto lasts = std::chrono::nanoseconds(
        static_cast<int64_t>(readable / frameBytes * 1000000000ull / format.sampleRate));
    if (running && gap == Gap::Idle) accrueSilence(now - lasts);
    if (running && (gap == Gap::Asking || gap == Gap::Late) && fedFrames == 0 &&
        owedSilence == 0)
        runStart = std::max(runStart, now - lasts);
    if (gap != Gap::None) dropQueries();
    gap = Gap::None;
    lastArrival = now;
}

void CaptureFeed::checkGap(Clock::time_point now) {
    if (gap == Gap::None) {
        if (now - lastArrival < kGapThreshold) return;
        gap = Gap::Asking;
        gapStarts();
        if (suspended)
            gap = Gap::Idle;
        else
            askServer();
    }
    if ((gap == Gap::Asking || gap == Gap::Late) && now - lastArrival >= kLongSilence)
        gap = Gap::Idle;
    if (gap == Gap::Idle) accrueSilenceSoFar(now);
}

// Asks the server whether the source is suspended or, for a monitor, whether its sink plays
// anything. A stopped server answers only when it runs again, by which time its late audio has
// arrived and the question no longer matters.
void CaptureFeed::askServer() {
    if (app) {
        answered(appIdle());
        return;
    }
    if (!streamReady()) return;
    const uint32_t index = pa_stream_get_device_index(stream);
    if (index == PA_INVALID_INDEX) return;
    dropQueries();
    sourceQuery = pa_context_get_source_info_by_index(pa_stream_get_context(stream), index,
                                                      sourceAnswered, this);
}

void CaptureFeed::sourceAnswered(pa_context* context, const pa_source_info* info, int eol,
                                 void* userdata) {
    callbackBarrier("sourceAnswered", [&] {
        auto* feed = static_cast<CaptureFeed*>(userdata);
        if (eol != 0 || !info) return;
        if (info->state == PA_SOURCE_SUSPENDED) {
            feed->answered(true);
        } else if (info->monitor_of_sink != PA_INVALID_INDEX && !feed->sinkQuery) {
            feed->sinkQuery = pa_context_get_sink_info_by_index(context, info->monitor_of_sink,
                                                                sinkAnswered, feed);
        } else {
            feed->answered(false);
        }
    });
}

void CaptureFeed::sinkAnswered(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    callbackBarrier("sinkAnswered", [&] {
        auto* feed = static_cast<CaptureFeed*>(userdata);
        if (eol != 0 || !info) return;
        feed->answered(info->state != PA_SINK_RUNNING);
    });
}

void CaptureFeed::answered(bool idle) {
    idleKnown = idle;
    if (gap != Gap::Asking) return;
    if (!idle) {
        gap = Gap::Late;
        return;
    }
    goIdle();
}

// The gap is idle from here on: its silence so far goes into the ring, and the tick looks again.
void CaptureFeed::goIdle() {
    gap = Gap::Idle;
    const auto now = Clock::now();
    accrueSilenceSoFar(now);
    drain();
    if (tick) PulseConnection::instance().restartTimer(tick, nextTick(now));
}

void CaptureFeed::measureLag() {
    const uint64_t due = framesBetween(runStart, lastArrival);
    lagFrames = std::min<uint64_t>(due > fedFrames ? due - fedFrames : 0, maxLagFrames(format));
}
