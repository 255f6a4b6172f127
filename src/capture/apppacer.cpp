#include <pulse/pulseaudio.h>

#include "capture/appcapture_p.h"
#include "capture/capturefeed_p.h"

// The pacers: a paused record stream on the monitor of every output while an application is
// recorded. A tap sees only what its output mixes after the tap was opened, and an output whose
// listeners ask for no particular latency (PulseAudio's null sink, or a sound card on timer
// scheduling) mixes up to two seconds of a new stream at once, before its tap can exist: a
// short stream would arrive with its start missing, or not at all. A pacer asks the output for
// the latency the feed asks of any device (an eighth of a second), so a tap opened just after
// its stream started misses at most about that much. A lower latency would lose less of a start
// but wake the taps, and the program, as often as the output then mixes. A paused stream
// delivers nothing. PipeWire mixes a quantum at a time, so there the pacers change nothing.

void AppCapture::pace() {
    if (!running_) {
        closePacers();
        return;
    }
    // Mid-look the outputs are known only in part; the look's end comes back here.
    if (sinksOp_ || inputsOp_ || !ready()) return;
    for (auto it = pacers_.begin(); it != pacers_.end();) {
        if (monitors_.count(it->first)) {
            ++it;
            continue;
        }
        closePacer(it->second);
        it = pacers_.erase(it);
    }
    for (const auto& [sink, monitor] : monitors_) {
        if (pacers_.count(sink)) continue;
        pa_stream* stream = newStream("Kestrova pacing");
        if (!stream) continue;
        const auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE | PA_STREAM_START_CORKED);
        if (pa_stream_connect_record(stream, monitor.c_str(), &feed_.attr, flags) < 0) {
            pa_stream_unref(stream);
            continue;
        }
        pacers_[sink] = stream;
    }
}

void AppCapture::closePacers() {
    for (auto& [sink, stream] : pacers_) closePacer(stream);
    pacers_.clear();
}

void AppCapture::closePacer(pa_stream* stream) {
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}
