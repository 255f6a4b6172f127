// Recording one application alone, against the private sound server: paplay plays tones as
// applications "Alpha" and "Beta" on the null sink "speakers", and the buffer, opened on that
// sink's monitor (which hears both), records Alpha only.

#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "capture/capturesession.h"
#include "common/messageboxes.h"
#include "ringreader.h"
#include "scratchdir.h"
#include "settings/config.h"
#include "testservers.h"

namespace {

constexpr int kRate = 44100;
constexpr int kAmplitude = 12000;  // two tones summed stay below full scale

class SilentMessageBoxes : public MessageBoxes {
public:
    void showMessage(const std::string&, const std::string&, MessageIcon) override {}
    bool askYesNo(const std::string&, const std::string&, MessageIcon) override { return false; }
};

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// One pacat process playing a tone as the named application (raw 16-bit stereo; a short
// latency, so that it starts at once and ends when its sound has played).
class Player {
public:
    Player(const ScratchDir& dir, const std::string& application, double hz, double seconds) {
        const std::string path =
            dir.file(application + std::to_string(static_cast<int>(hz)) + ".raw");
        writeFile(path, testservers::sine(hz, seconds, kRate, 2, kAmplitude));
        const QString name = QString::fromStdString(application);
        process_.start("pacat", {"--playback", "--device=speakers", "--latency-msec=200",
                                 "--format=s16le", "--rate=44100", "--channels=2",
                                 "--client-name=" + name, "--property=application.name=" + name,
                                 QString::fromStdString(path)});
        EXPECT_TRUE(process_.waitForStarted(5000));
    }
    ~Player() {
        if (!done()) process_.kill();
        process_.waitForFinished(5000);
    }
    bool done() const { return process_.state() == QProcess::NotRunning; }

private:
    QProcess process_;
};

// The left channel of 16-bit stereo bytes.
std::vector<double> leftChannel(const std::vector<uint8_t>& bytes, size_t fromFrame = 0) {
    std::vector<double> samples;
    for (size_t frame = fromFrame; (frame + 1) * 4 <= bytes.size(); ++frame)
        samples.push_back(static_cast<int16_t>(bytes[frame * 4] | bytes[frame * 4 + 1] << 8));
    return samples;
}

// The amplitude of the hz component of samples [from, from + count) (Goertzel).
double amplitudeAt(const std::vector<double>& samples, size_t from, size_t count, double hz) {
    const double coefficient = 2 * std::cos(2 * M_PI * hz / kRate);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < from + count && i < samples.size(); ++i) {
        const double s0 = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return count ? 2 * std::sqrt(std::max(power, 0.0)) / count : 0;
}

double decibels(double ratio) {
    return 20 * std::log10(std::max(ratio, 1e-9));
}

// What 50 ms windows of the recording hold, in order, with runs shorter than two windows (the
// edges of a tone) and the silence before the first sound and after the last left out: 0 for
// silence, else the loudest of the tones asked about (-1: sound, but none of them).
std::vector<int> toneRuns(const std::vector<double>& samples, const std::vector<int>& tones) {
    const size_t window = kRate / 20;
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
                if (a > loudest && a > kAmplitude / 4) {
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
        if (j - i >= 2 && (runs.empty() || runs.back() != labels[i])) runs.push_back(labels[i]);
        i = j;
    }
    while (!runs.empty() && runs.back() == 0) runs.pop_back();
    if (!runs.empty() && runs.front() == 0) runs.erase(runs.begin());
    return runs;
}

// Seconds of sound in the recording, and of silence at its end.
double soundSeconds(const std::vector<double>& samples) {
    return double(std::count_if(samples.begin(), samples.end(),
                                [](double s) { return std::abs(s) > 100; })) /
           kRate;
}
double trailingQuietSeconds(const std::vector<double>& samples) {
    const auto last = std::find_if(samples.rbegin(), samples.rend(),
                                   [](double s) { return std::abs(s) > 100; });
    return double(last - samples.rbegin()) / kRate;
}

class AppCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TEST_SERVERS();
        session.enumerateDevices();
        reader.attach(session);
        const TDSDevices& list = session.captureDeviceList();
        for (size_t i = 0; i < list.Count(); ++i)
            if (list[i].Guid == std::string("speakers.monitor")) session.openDevice(int(i));
        session.DSInit(makeCaptureFormat(kRate, 2));
        ASSERT_NE(session.buffer(), nullptr);
    }

    void recordAlpha() {
        session.buffer()->SetApplication("Alpha");
        EXPECT_EQ(session.buffer()->Application(), "Alpha");
        session.start();
    }

    void stopAndSettle() {
        session.stop();
        const uint64_t crossings = session.buffer()->BytesCaptured() / reader.layout.blockSize;
        pumpUntil([&] { return static_cast<uint64_t>(reader.calls) >= crossings; }, 10000);
    }

    static bool playUntilDone(const Player& player) {
        return pumpUntil([&] { return player.done(); }, 15000);
    }

    // Waits until the recording holds at least seconds of sound (the server hands a monitored
    // stream's sound over with a delay of its own) followed by a little silence.
    bool waitForSound(double seconds) {
        const bool ok = pumpUntil(
            [&] {
                const auto samples = leftChannel(reader.data);
                return soundSeconds(samples) >= seconds && trailingQuietSeconds(samples) > 0.15;
            },
            10000);
        if (!ok) {
            const auto samples = leftChannel(reader.data);
            ADD_FAILURE() << "sound " << soundSeconds(samples) << " s, then quiet "
                          << trailingQuietSeconds(samples) << " s, of " << samples.size() / double(kRate);
        }
        return ok;
    }

    ScratchDir dir;
    Config config;
    SilentMessageBoxes boxes;
    CaptureSession session{config, boxes};
    RingReader reader;
};

// The buffer's source (the monitor of the sink both play on) hears Beta; the recording does not.
// Back on the source, it does.
TEST_F(AppCaptureTest, RecordsTheChosenApplicationAloneAndTheSourceAgainWhenAskedTo) {
    recordAlpha();
    {
        Player beta(dir, "Beta", 880, 1.2);
        Player alpha(dir, "Alpha", 440, 0.8);
        ASSERT_TRUE(playUntilDone(alpha));
        ASSERT_TRUE(waitForSound(0.6));
        ASSERT_TRUE(playUntilDone(beta));
    }
    pumpFor(300);
    const size_t alphaPart = reader.data.size();
    const auto samples = leftChannel(reader.data);
    const double at440 = amplitudeAt(samples, 0, samples.size(), 440);
    const double at880 = amplitudeAt(samples, 0, samples.size(), 880);
    // All of the tone but what played before the server told of the new stream (PipeWire: a
    // few tens of milliseconds).
    EXPECT_NEAR(soundSeconds(samples), 0.7, 0.15);
    EXPECT_GT(at440 * samples.size() / kRate, kAmplitude * 0.55);
    EXPECT_GT(decibels(at440 / at880), 40.0);

    session.buffer()->SetApplication("");
    EXPECT_EQ(session.buffer()->Application(), "");
    {
        Player beta(dir, "Beta", 880, 0.5);
        ASSERT_TRUE(playUntilDone(beta));
        ASSERT_TRUE(pumpUntil(
            [&] {
                const auto after = leftChannel(reader.data, alphaPart / 4);
                return amplitudeAt(after, 0, after.size(), 880) * after.size() / kRate >
                       kAmplitude * 0.4;
            },
            10000));
    }
    stopAndSettle();
}

// Alpha's stream ends, and a new one starts 0.7 s later, while Beta plays throughout: the
// recording holds 440 Hz, silence, 660 Hz, nothing of Beta, and lasts as long as it ran.
TEST_F(AppCaptureTest, FollowsTheApplicationFromStreamToStreamWithSilenceBetween) {
    Player beta(dir, "Beta", 880, 10);
    const auto started = std::chrono::steady_clock::now();
    recordAlpha();
    {
        Player first(dir, "Alpha", 440, 0.6);
        ASSERT_TRUE(playUntilDone(first));
    }
    pumpFor(700);
    {
        Player second(dir, "Alpha", 660, 0.6);
        ASSERT_TRUE(playUntilDone(second));
    }
    ASSERT_TRUE(waitForSound(0.9));
    stopAndSettle();
    const double ran =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const double recorded = double(session.buffer()->BytesCaptured()) / (kRate * 4);
    EXPECT_NEAR(recorded, ran, 0.35);
    const auto samples = leftChannel(reader.data);
    EXPECT_NEAR(soundSeconds(samples), 1.1, 0.15);
    EXPECT_EQ(toneRuns(samples, {440, 660, 880}), (std::vector<int>{440, 0, 660}));
    // The silence between the streams lasts at least as long as nothing of Alpha played.
    size_t longestQuiet = 0, quiet = 0;
    bool soundSeen = false;
    for (double s : samples) {
        if (std::abs(s) > 100) {
            if (soundSeen) longestQuiet = std::max(longestQuiet, quiet);
            soundSeen = true;
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    EXPECT_GT(longestQuiet, size_t(kRate * 0.6));
}

TEST_F(AppCaptureTest, MixesEveryStreamOfTheApplication) {
    recordAlpha();
    {
        Player low(dir, "Alpha", 440, 1.0);
        Player high(dir, "Alpha", 660, 1.0);
        ASSERT_TRUE(playUntilDone(low));
        ASSERT_TRUE(playUntilDone(high));
    }
    ASSERT_TRUE(waitForSound(0.6));
    stopAndSettle();
    const auto samples = leftChannel(reader.data);
    // Each tone for most of its second (a stream's start may be missed by a few tens of
    // milliseconds, more on a busy machine).
    for (int hz : {440, 660})
        EXPECT_GT(amplitudeAt(samples, 0, samples.size(), hz) * samples.size() / kRate,
                  kAmplitude * 0.4)
            << hz;
}

// The stream moves to another sink while it plays: the recording goes on there.
TEST_F(AppCaptureTest, FollowsTheStreamToAnotherSink) {
    std::string module;
    ASSERT_EQ(testservers::run("pactl load-module module-null-sink sink_name=aside", &module), 0);
    struct Unload {
        std::string id;
        ~Unload() { testservers::run("pactl unload-module " + id); }
    } unload{module};

    recordAlpha();
    size_t movedAt = 0;
    {
        Player alpha(dir, "Alpha", 440, 1.5);
        // Once the tone is being recorded, the stream moves.
        ASSERT_TRUE(pumpUntil([&] { return soundSeconds(leftChannel(reader.data)) >= 0.3; },
                              10000));
        std::string inputs;
        testservers::run("pactl list short sink-inputs | cut -f1", &inputs);
        ASSERT_FALSE(inputs.empty());
        movedAt = reader.data.size() / 4;
        ASSERT_EQ(testservers::run("pactl move-sink-input " + inputs.substr(0, inputs.find('\n')) +
                                   " aside"),
                  0);
        ASSERT_TRUE(playUntilDone(alpha));
    }
    ASSERT_TRUE(waitForSound(0.8));
    stopAndSettle();
    // What came after the move holds the tone (PulseAudio drops what the stream had rendered
    // ahead on the old sink), and the recording holds nothing but the tone and silence.
    const auto samples = leftChannel(reader.data);
    const auto after = leftChannel(reader.data, movedAt);
    EXPECT_GT(amplitudeAt(after, 0, after.size(), 440) * after.size() / kRate, kAmplitude * 0.4);
    for (int run : toneRuns(samples, {440})) EXPECT_TRUE(run == 440 || run == 0) << run;
}

}  // namespace
