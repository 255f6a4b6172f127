#pragma once
// Tones for the tests of recording one application: pacat plays them as a named application,
// and the recording is looked at for them (16-bit stereo at 44100 Hz).

#include <QProcess>

#include <cstdint>
#include <string>
#include <vector>

#include "scratchdir.h"

constexpr int kToneRate = 44100;
constexpr int kToneAmplitude = 12000;  // two tones summed stay below full scale

// One pacat process playing a sine of hz for seconds on the sink "speakers" as the named
// application (its application.name; raw 16-bit stereo). By default it asks for 200 ms latency,
// so that it starts at once and does not run dry on a busy machine; with Latency::ServerDefault
// it asks for none, as most players do, and hands the server up to two seconds at once. The
// process is killed if still running at the end.
class Player {
public:
    enum class Latency { Short, ServerDefault };
    Player(const ScratchDir& dir, const std::string& application, double hz, double seconds,
           Latency latency = Latency::Short);
    // Plays the given 16-bit stereo bytes instead of a tone.
    Player(const ScratchDir& dir, const std::string& application,
           const std::vector<uint8_t>& bytes, Latency latency = Latency::Short);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;
    bool done() const { return process_.state() == QProcess::NotRunning; }

private:
    void start(const std::string& path, const std::string& application, Latency latency);

    QProcess process_;
};

// The left channel of 16-bit stereo bytes, from frame fromFrame on.
std::vector<double> leftChannel(const std::vector<uint8_t>& bytes, size_t fromFrame = 0);
// The amplitude of the hz component of samples [from, from + count) (Goertzel).
double amplitudeAt(const std::vector<double>& samples, size_t from, size_t count, double hz);
// What 50 ms windows of the recording hold, in order, with runs shorter than two windows (the
// edges of a tone) and the silence before the first sound and after the last left out: 0 for
// silence, else the loudest of the tones asked about (-1: sound, but none of them).
std::vector<int> toneRuns(const std::vector<double>& samples, const std::vector<int>& tones);
// Seconds of sound in the recording, and of silence at its end.
double soundSeconds(const std::vector<double>& samples);
double trailingQuietSeconds(const std::vector<double>& samples);
