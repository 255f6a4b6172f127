// Recording one application alone, against the private sound server: paplay plays tones as
// applications "Alpha" and "Beta" on the null sink "speakers", and the buffer, opened on that
// sink's monitor (which hears both), records Alpha only.

#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/capturesession.h"
#include "common/messageboxes.h"
#include "ringreader.h"
#include "scratchdir.h"
#include "settings/settings.h"
#include "soundserver/pulseconnection.h"
#include "testservers.h"
#include "tones.h"

namespace {

constexpr int kRate = kToneRate;
constexpr int kAmplitude = kToneAmplitude;

class SilentMessageBoxes : public MessageBoxes {
public:
    void showMessage(const std::string&, const std::string&, MessageIcon) override {}
    bool askYesNo(const std::string&, const std::string&, MessageIcon) override { return false; }
};

double decibels(double ratio) {
    return 20 * std::log10(std::max(ratio, 1e-9));
}

// True while the server lists a playback stream of every one of the applications.
bool playing(std::initializer_list<const char*> applications) {
    std::string inputs;
    testservers::run("pactl list sink-inputs", &inputs);
    return std::all_of(applications.begin(), applications.end(), [&](const char* name) {
        return inputs.find("application.name = \"" + std::string(name) + "\"") !=
               std::string::npos;
    });
}

// A second null sink, "aside", for the test's lifetime.
class AsideSink {
public:
    AsideSink() {
        EXPECT_EQ(testservers::run("pactl load-module module-null-sink sink_name=aside", &module_),
                  0);
    }
    ~AsideSink() { testservers::run("pactl unload-module " + module_); }
    AsideSink(const AsideSink&) = delete;
    AsideSink& operator=(const AsideSink&) = delete;

private:
    std::string module_;
};

class AppCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TEST_SERVERS();
        session.enumerateDevices();
        reader.attach(session);
        const SourceList& list = session.captureDeviceList();
        for (size_t i = 0; i < list.Count(); ++i)
            if (list[i].Source == source) session.openDevice(int(i));
        session.openStream(makeCaptureFormat(kRate, 2));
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

    std::string source = "speakers.monitor";
    ScratchDir dir;
    Settings settings;
    const Config& config = settings.record();
    SilentMessageBoxes boxes;
    CaptureSession session{settings, boxes};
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

// A stream recorded alone reaches the recording as the player sent it, from where its tap first
// heard it to its end: nothing changed, dropped or doubled, and silence after it.
TEST_F(AppCaptureTest, ALoneStreamArrivesSampleForSample) {
    const size_t frames = kRate * 3 / 2;
    const std::vector<uint8_t> pattern = testservers::noise(frames, 2, 12345);
    recordAlpha();
    {
        // The whole pattern goes to the server at once: a player starved on a busy machine
        // would otherwise run dry, and the server would play silence in the middle of it.
        Player alpha(dir, "Alpha", pattern, Player::Latency::ServerDefault);
        ASSERT_TRUE(playUntilDone(alpha));
    }
    ASSERT_TRUE(waitForSound(0.6));
    stopAndSettle();

    const std::vector<uint8_t>& recorded = reader.data;
    const auto silent = [&](size_t frame) {
        return std::all_of(recorded.begin() + frame * 4, recorded.begin() + frame * 4 + 4,
                           [](uint8_t b) { return b == 0; });
    };
    const size_t recordedFrames = recorded.size() / 4;
    size_t first = 0;
    while (first < recordedFrames && silent(first)) ++first;
    ASSERT_LT(first + 16, recordedFrames) << "nothing heard";
    const auto found = std::search(pattern.begin(), pattern.end(), recorded.begin() + first * 4,
                                   recorded.begin() + (first + 16) * 4);
    ASSERT_NE(found, pattern.end()) << "the first sound heard is not the stream's";
    const size_t from = static_cast<size_t>(found - pattern.begin());
    ASSERT_EQ(from % 4, 0u);
    // The tap may miss the stream's first moments, never more than half of it.
    EXPECT_LT(from / 4, frames / 2);
    const size_t length = pattern.size() - from;
    ASSERT_LE(first * 4 + length, recorded.size()) << "the recording ends inside the stream";
    const auto [mismatch, unused] =
        std::mismatch(found, pattern.end(), recorded.begin() + first * 4);
    EXPECT_EQ(mismatch, pattern.end())
        << "frame " << (mismatch - found) / 4 << " of " << length / 4 << " after the first heard";
    size_t loudAfter = 0;
    for (size_t frame = first + length / 4; frame < recordedFrames; ++frame)
        loudAfter += silent(frame) ? 0 : 1;
    EXPECT_EQ(loudAfter, 0u) << "sound after the stream's end";
}

// The buffer opened on a source that has nothing to do with the sink, as in the window, so that
// nothing of it asks the sink for a latency.
class AppCaptureFromLine : public AppCaptureTest {
protected:
    AppCaptureFromLine() { source = "line"; }
};

// A player that asks for no latency hands the server its whole 1.5 s tone at once, and the
// program is held up (as on a busy machine) from before the stream starts until 0.3 s after the
// server has it, so its tap opens late. The output may have mixed such a stream far ahead by
// then, before anything could hear it alone; the recording still misses no more than the time
// the program was held up, twice over (the first stream, then a second one).
TEST_F(AppCaptureFromLine, AStreamWhoseTapOpensLateLosesOnlyThatLittle) {
    recordAlpha();
    // Once the program watches the outputs (its paused stream on the sink's monitor).
    ASSERT_TRUE(pumpUntil(
        [] {
            std::string outputs;
            testservers::run("pactl list source-outputs", &outputs);
            return outputs.find("media.name = \"Kestrova pacing\"") != std::string::npos;
        },
        10000));
    for (int round = 0; round < 2; ++round) {
        const size_t from = reader.data.size() / 4;
        {
            std::unique_ptr<Player> alpha;
            {
                PulseConnection::Lock hold(PulseConnection::instance());
                alpha = std::make_unique<Player>(dir, "Alpha", round == 0 ? 440 : 660, 1.5,
                                                 Player::Latency::ServerDefault);
                for (int i = 0; i < 500 && !playing({"Alpha"}); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                ASSERT_TRUE(playing({"Alpha"})) << "round " << round;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            ASSERT_TRUE(playUntilDone(*alpha));
        }
        ASSERT_TRUE(pumpUntil(
            [&] {
                const auto samples = leftChannel(reader.data, from);
                return soundSeconds(samples) > 0.3 && trailingQuietSeconds(samples) > 0.15;
            },
            10000))
            << "round " << round << ": " << soundSeconds(leftChannel(reader.data, from)) << " s";
        // 1.5 s less the 0.3 s held up, less what the output mixed ahead and what a busy
        // machine adds before the program runs again (an overloaded one lost 0.75 s in all).
        EXPECT_GT(soundSeconds(leftChannel(reader.data, from)), 1.5 - 0.3 - 0.6)
            << "round " << round;
    }
    stopAndSettle();
}

// An output that comes while an application is recorded is held to mixing a little ahead as
// well, before anything plays on it: a record stream of the program's stands on its monitor.
TEST_F(AppCaptureFromLine, AnOutputThatComesWhileRecordingIsPacedToo) {
    recordAlpha();
    const auto streamsOn = [](const std::string& monitor) {
        std::string sources, outputs;
        testservers::run("pactl list short sources", &sources);
        testservers::run("pactl list short source-outputs", &outputs);
        std::istringstream sourceLines(sources);
        std::string index, name, rest;
        while (sourceLines >> index >> name && name != monitor) std::getline(sourceLines, rest);
        if (name != monitor) return -1;
        int count = 0;
        std::istringstream outputLines(outputs);
        std::string output, on;
        while (outputLines >> output >> on) {
            if (on == index) ++count;
            std::getline(outputLines, rest);
        }
        return count;
    };
    ASSERT_TRUE(pumpUntil([&] { return streamsOn("speakers.monitor") == 1; }, 10000));
    AsideSink aside;
    EXPECT_TRUE(pumpUntil([&] { return streamsOn("aside.monitor") == 1; }, 10000))
        << streamsOn("aside.monitor");
    session.stop();
    EXPECT_TRUE(pumpUntil([&] { return streamsOn("aside.monitor") == 0; }, 10000))
        << "none once the recording stops";
}

// Alpha already plays (a player that asks for no latency) when the recording starts: once its
// tap delivers, the recording holds Alpha throughout and nothing of Beta. PulseAudio hands a tap
// only what its output mixes after the tap opened, and the output had mixed up to two seconds
// ahead before anything asked it not to: that much of the start is silence there.
TEST_F(AppCaptureTest, AnApplicationAlreadyPlayingIsRecordedFromItsTapOn) {
    Player beta(dir, "Beta", 880, 6, Player::Latency::ServerDefault);
    Player alpha(dir, "Alpha", 440, 6, Player::Latency::ServerDefault);
    ASSERT_TRUE(pumpUntil([] { return playing({"Alpha", "Beta"}); }, 10000));
    recordAlpha();
    ASSERT_TRUE(pumpUntil([&] { return soundSeconds(leftChannel(reader.data)) >= 1.5; }, 10000))
        << soundSeconds(leftChannel(reader.data)) << " s";
    stopAndSettle();
    const auto samples = leftChannel(reader.data);
    const double seconds = samples.size() / double(kRate);
    EXPECT_LT(seconds - soundSeconds(samples), 2.3) << "silence in a recording of " << seconds;
    EXPECT_LT(trailingQuietSeconds(samples), 0.05) << "sound up to the end";
    const size_t from = samples.size() - size_t(kRate);
    const double at440 = amplitudeAt(samples, from, size_t(kRate), 440);
    EXPECT_GT(at440, kAmplitude * 0.9) << "the last second is Alpha's, whole";
    EXPECT_GT(decibels(at440 / amplitudeAt(samples, from, size_t(kRate), 880)), 40.0);
}

// The feed starts while the server is still opening a tap, which was asked for paused: the tap
// runs once it is open. Where that moment falls depends on the server, so the start is tried
// at every half millisecond over the time a look and a tap take here; each try must be heard.
TEST_F(AppCaptureTest, AStartWhileATapIsBeingOpenedIsHeard) {
    Player alpha(dir, "Alpha", 440, 60, Player::Latency::ServerDefault);
    ASSERT_TRUE(pumpUntil([] { return playing({"Alpha"}); }, 10000));
    for (int delay = 0; delay <= 30000; delay += 500) {
        session.buffer()->SetApplication("Alpha");
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        session.start();
        const size_t from = reader.data.size() / 4;
        EXPECT_TRUE(pumpUntil(
            [&] { return soundSeconds(leftChannel(reader.data, from)) > 0.05; }, 3000))
            << "started " << delay << " us after the application was chosen";
        session.stop();
        session.buffer()->SetApplication("");
    }
}

// The stream moves to another sink while it plays: the recording goes on there.
TEST_F(AppCaptureTest, FollowsTheStreamToAnotherSink) {
    AsideSink aside;
    if (HasFailure()) return;

    // Beta stays on the sink Alpha leaves: it is what a tap handed to that sink's monitor, or
    // the buffer's source, would record instead.
    Player beta(dir, "Beta", 880, 10);
    recordAlpha();
    size_t movedAt = 0;
    {
        Player alpha(dir, "Alpha", 440, 1.5);
        // Once the tone is being recorded, the stream moves.
        ASSERT_TRUE(pumpUntil([&] { return soundSeconds(leftChannel(reader.data)) >= 0.3; },
                              10000));
        std::string inputs;
        testservers::run("pactl list short sink-inputs | cut -f1 | tail -n 1", &inputs);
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
    // ahead on the old sink), and nothing of Beta.
    const auto after = leftChannel(reader.data, movedAt);
    const double at440 = amplitudeAt(after, 0, after.size(), 440);
    EXPECT_GT(at440 * after.size() / kRate, kAmplitude * 0.4);
    EXPECT_GT(decibels(at440 / amplitudeAt(after, 0, after.size(), 880)), 40.0);
}

}  // namespace
