/*
 * Plays known tones or bytes through pacat and measures what a recording holds of them. A Player
 * writes its audio to a file in the scratch directory, starts pacat on it and ends the process
 * when destroyed. On the recording side, leftChannel() turns raw bytes into samples, and the other
 * functions work on those samples: amplitudeAt() measures one frequency, and toneRuns() applies it
 * window by window to get the order of tones.
 */
#include "tones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "testservers.h"

namespace {

// ASSERT_NE returns from the function it stands in, so it compiles only in one returning void; a
// constructor could not hold it.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

}  // namespace

Player::Player(const ScratchDir& dir, const std::string& application, double hz, double seconds,
               Latency latency) {
    // The name carries the application and the whole hertz, as in Alpha660.raw, so players of
    // different tones can share a directory.
    const std::string path = dir.file(application + std::to_string(static_cast<int>(hz)) + ".raw");
    writeFile(path, testservers::sine(hz, seconds, kToneRate, 2, kToneAmplitude));
    start(path, application, latency);
}

Player::Player(const ScratchDir& dir, const std::string& application,
               const std::vector<uint8_t>& bytes, Latency latency) {
    const std::string path = dir.file(application + "-bytes.raw");
    writeFile(path, bytes);
    start(path, application, latency);
}

void Player::start(const std::string& path, const std::string& application, Latency latency) {
    const QString name = QString::fromStdString(application);
    QStringList arguments{"--playback", "--device=speakers", "--format=s16le", "--rate=44100",
                          "--channels=2", "--client-name=" + name,
                          "--property=application.name=" + name, QString::fromStdString(path)};
    if (latency == Latency::Short) arguments.prepend("--latency-msec=200");
    process_.start("pacat", arguments);
    EXPECT_TRUE(process_.waitForStarted(5000));
}

Player::~Player() {
    // The wait lets the process end before process_ is destroyed; it returns at once if nothing
    // runs.
    if (!done()) process_.kill();
    process_.waitForFinished(5000);
}

// The left channel of 16-bit stereo bytes.
std::vector<double> leftChannel(const std::vector<uint8_t>& bytes, size_t fromFrame) {
    std::vector<double> samples;
    // A frame is 4 bytes, low byte first, and a partial frame at the end is dropped. The cast
    // restores the sign: bytes FF FF give 65535, which becomes -1.
    for (size_t frame = fromFrame; (frame + 1) * 4 <= bytes.size(); ++frame)
        samples.push_back(static_cast<int16_t>(bytes[frame * 4] | bytes[frame * 4 + 1] << 8));
    return samples;
}

// The amplitude of the hz component of samples [from, from + count) (Goertzel).
double amplitudeAt(const std::vector<double>& samples, size_t from, size_t count, double hz) {
    const double coefficient = 2 * std::cos(2 * M_PI * hz / kToneRate);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < from + count && i < samples.size(); ++i) {
        const double s0 = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // This is the squared magnitude of the component; rounding can push it slightly below zero,
    // hence the max() before the root.
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // A sine of amplitude A over whole cycles has magnitude A * count / 2, so this scaling gives A
    // back: 12000 over 2205 samples gives 13230000, and twice that over 2205 is 12000.
    return count ? 2 * std::sqrt(std::max(power, 0.0)) / count : 0;
}

// What 50 ms windows of the recording hold, in order, with runs shorter than two windows (the
// edges of a tone) and the silence before the first sound and after the last left out: 0 for
// silence, else the loudest of the tones asked about (-1: sound, but none of them).
std::vector<int> toneRuns(const std::vector<double>& samples, const std::vector<int>& tones) {
    const size_t window = kToneRate / 20;
    std::vector<int> labels;
    for (size_t at = 0; at + window <= samples.size(); at += window) {
        double peak = 0;
        for (size_t i = at; i < at + window; ++i) peak = std::max(peak, std::abs(samples[i]));
        int label = 0;
        double loudest = 0;
        if (peak > 100) {
            label = -1;
            for (int hz : tones) {
                const double a = amplitudeAt(samples, at, window, hz);
                // A tone must reach 3000, a quarter of the played amplitude, to label the window;
                // otherwise a window with sound stays -1.
                if (a > loudest && a > kToneAmplitude / 4) {
                    loudest = a;
                    label = hz;
                }
            }
        }
        labels.push_back(label);
    }
    std::vector<int> runs;
    for (size_t i = 0; i < labels.size();) {
        size_t j = i;
        while (j < labels.size() && labels[j] == labels[i]) ++j;
        // Dropping a short run can bring equal labels together, and these merge: 440 440 0 440 440
        // gives just 440. With 0 0 440 440 -1 660 660 the result is 0 440 660, and the leading 0
        // goes below.
        if (j - i >= 2 && (runs.empty() || runs.back() != labels[i])) runs.push_back(labels[i]);
        i = j;
    }
    while (!runs.empty() && runs.back() == 0) runs.pop_back();
    if (!runs.empty() && runs.front() == 0) runs.erase(runs.begin());
    return runs;
}

// Seconds of sound in the recording, and of silence at its end.
double soundSeconds(const std::vector<double>& samples) {
    // Samples are counted one by one, so gaps are left out wherever they lie, and so are a tone's
    // zero crossings, about half a percent at amplitude 12000.
    return double(std::count_if(samples.begin(), samples.end(),
                                [](double s) { return std::abs(s) > 100; })) /
           kToneRate;
}
double trailingQuietSeconds(const std::vector<double>& samples) {
    const auto last = std::find_if(samples.rbegin(), samples.rend(),
                                   [](double s) { return std::abs(s) > 100; });
    // The distance from the end is the number of quiet samples there; a recording with no sound at
    // all gives its whole length.
    return double(last - samples.rbegin()) / kToneRate;
}

