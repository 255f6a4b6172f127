// The playback engine against scripts/test's private sound server: files play into "speakers"
// while parec records "speakers.monitor". Files count their own frames (see countingFrames), so
// the recording says exactly which frames were heard and in what order. Waits are for events
// (the end notice, a frame showing up in the recording); their limits only stop a hang.
//
// The monitor of a null sink misses the first moments of a stream that starts (the sink rewinds
// to mix it in after the monitor has passed that audio on; paplay shows the same) and what the
// sink had mixed ahead when a stream is flushed, so a run that starts playing is checked to
// begin within kStartSlack frames of its place, and levels are measured inside the tone.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>

#include "monitorrecorder.h"
#include "playback/playbackchannel.h"
#include "playback/playbackoutput.h"
#include "playbacktestutil.h"
#include "testservers.h"

using namespace playbacktest;

namespace {

constexpr int kRate = 44100;
constexpr int kHangGuardMs = 60000;
constexpr int64_t kStartSlack = kRate / 4;  // 250 ms

// Runs the event loop until done() holds; false when the guard ran out first.
bool waitFor(const std::function<bool()>& done, int guardMs = kHangGuardMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > guardMs) return false;
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return true;
}

int sinkInputs() {
    return linesOf("pactl list short sink-inputs");
}

class PlaybackServer : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TEST_SERVERS();
        output = std::make_unique<PlaybackOutput>();
        for (int i = 0; i < output->DeviceCount(); ++i)
            if (output->DeviceIdentifier(i) == "speakers") output->SelectDevice(i);
        ASSERT_EQ(output->DeviceIdentifier(output->SelectedDevice()), "speakers");
        channel = std::make_unique<PlaybackChannel>(*output);
        channel->OnEnd = [this] { ++ends; };
    }
    void TearDown() override {
        channel.reset();
        output.reset();
    }

    std::string countingFile(int64_t ms, const std::string& name = "count.wav") {
        const std::string path = dir.file(name);
        writeWav(path, pcmFormat(kRate, 2, 16), countingFrames(size_t(ms * kRate / 1000), 2));
        return path;
    }

    ScratchDir dir;
    std::unique_ptr<PlaybackOutput> output;
    std::unique_ptr<PlaybackChannel> channel;
    int ends = 0;
};

}  // namespace

// What the server tests read from the monitor: a hole that PipeWire's lost cycles leave is
// bridged only on PipeWire, only where the run holds as much silence as counts are missing, and
// at the end only where a short tail is missing and nothing but silence follows.
TEST(MonitorRuns, BridgeOnlyALostCycleThatSilenceReplaced) {
    struct Piece {
        int counts;   // counted frames in a row,
        int silent;   // then frames of silence,
        int skipped;  // then counts left out
    };
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        bool bridge;
        int64_t lastFrame;
        size_t runs;
        int dropouts;
        int64_t lastHeard;
    };
    const Case cases[] = {
        {"one run", {{10, 0, 0}}, true, -1, 1, 0, 9},
        {"a cycle lost on PipeWire", {{5, 3, 3}, {2, 0, 0}}, true, -1, 1, 1, 9},
        {"the same hole on PulseAudio", {{5, 3, 3}, {2, 0, 0}}, false, -1, 2, 0, 9},
        {"counts skipped without silence", {{5, 0, 3}, {2, 0, 0}}, true, -1, 2, 0, 9},
        {"less silence than was lost", {{5, 2, 3}, {2, 0, 0}}, true, -1, 2, 0, 9},
        {"more silence than was lost", {{5, 4, 3}, {2, 0, 0}}, true, -1, 1, 1, 9},
        {"silence, the loss later", {{5, 3, 0}, {2, 0, 3}, {2, 0, 0}}, true, -1, 1, 1, 11},
        {"late, then lost in place", {{5, 3, 0}, {2, 3, 3}, {2, 0, 0}}, true, -1, 1, 1, 11},
        {"silence used up", {{5, 3, 0}, {2, 0, 6}, {2, 0, 3}, {2, 0, 0}}, true, -1, 3, 0, 19},
        {"a hole longer than a few cycles", {{5, 5000, 4097}, {2, 0, 0}}, true, -1, 2, 0, 4103},
        {"a late start: silence, nothing lost", {{5, 3, 0}, {2, 0, 0}}, true, -1, 1, 0, 6},
        {"back to an earlier count", {{5, 3, -5}, {2, 0, 0}}, true, -1, 2, 0, 1},
        {"the last cycle lost on PipeWire", {{5, 9000, 0}}, true, 9, 1, 1, 9},
        {"the last cycle lost on PulseAudio", {{5, 9000, 0}}, false, 9, 1, 0, 4},
        {"not quiet for long enough yet", {{5, 100, 0}}, true, 9, 1, 0, 4},
        {"too much of the end missing", {{5, 9000, 0}}, true, 4 + 4097, 1, 0, 4},
    };
    const std::vector<uint8_t> counts = countingFrames(8192, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> samples(40, 0);  // silence before the first count
        int64_t next = 0;
        for (const Piece& piece : c.pieces) {
            for (int f = 0; f < piece.counts; ++f, ++next) {
                ASSERT_LT(size_t(next) * 4, counts.size());
                int16_t count[2];
                std::memcpy(count, counts.data() + next * 4, 4);
                samples.insert(samples.end(), count, count + 2);
            }
            samples.insert(samples.end(), size_t(piece.silent) * 2, 0);
            next += piece.skipped;
        }
        const Runs got = heardRuns(samples, c.bridge, c.lastFrame);
        ASSERT_EQ(got.runs.size(), c.runs) << describeRuns(got.runs);
        EXPECT_EQ(got.dropouts, c.dropouts);
        EXPECT_EQ(got.runs.front().first, 0);
        EXPECT_EQ(got.runs.back().second, c.lastHeard);
    }
}

TEST_F(PlaybackServer, ListsTheDefaultDeviceFirstThenEverySink) {
    ASSERT_GE(output->DeviceCount(), 2);
    EXPECT_EQ(output->DeviceIdentifier(0), "");
    EXPECT_EQ(output->DeviceName(output->SelectedDevice()), "Speakers");
}

// Every frame of the file is heard once, in order (but for the monitor's start), and the end
// notice comes only after the last one was played.
TEST_F(PlaybackServer, PlaysEveryFrameOfTheFileThenReportsTheEnd) {
    const int64_t frames = 2 * kRate;
    MonitorRecorder recorder(dir.file("rec.raw"));
    ASSERT_TRUE(recorder.connected());
    channel->Open(countingFile(2000));
    QElapsedTimer playing;
    playing.start();
    channel->Play();
    ASSERT_TRUE(waitFor([&] { return ends > 0; }));
    const int64_t untilEnd = playing.elapsed();
    EXPECT_GE(untilEnd, 2000) << "the notice came before the file could have been heard";
    ASSERT_TRUE(waitFor([&] { return recorder.heardTheEnd(frames - 1); }));
    recorder.stop();
    const Runs runs = recorder.runs(frames - 1);
    const auto& heard = runs.runs;
    ::testing::Test::RecordProperty("server_dropouts", runs.dropouts);
    ASSERT_EQ(heard.size(), 1u) << describeRuns(heard);
    EXPECT_LE(heard[0].first, kStartSlack);
    EXPECT_EQ(heard[0].second, frames - 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(sinkInputs(), 1) << "the stream stays, stopped, until the file is closed";
    ::testing::Test::RecordProperty("end_notice_after_file_ms", int(untilEnd - 2000));
}

struct VolumeCase {
    int32_t knob;
    double gain;  // expected amplitude ratio; 0: silent
};

class PlaybackVolumeOnServer : public PlaybackServer,
                               public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(PlaybackVolumeOnServer, KnobSetsThePlayedLevel) {
    const VolumeCase c = GetParam();
    const int amplitude = 16000;
    const std::string path = dir.file("tone.wav");
    writeWav(path, pcmFormat(kRate, 2, 16), testservers::sine(1000, 1.0, kRate, 2, amplitude));
    MonitorRecorder recorder(dir.file("rec.raw"));
    ASSERT_TRUE(recorder.connected());
    channel->Open(path);
    channel->setVolume(playbackVolumeForKnob(c.knob));
    channel->Play();
    ASSERT_TRUE(waitFor([&] { return ends > 0; }));
    // Half a second of the tone, or (silent) as much recording as the tone lasts.
    const auto firstSound = [](const std::vector<int16_t>& s) {
        size_t first = 0;
        while (first < s.size() && s[first] == 0) ++first;
        return first;
    };
    ASSERT_TRUE(waitFor(
        [&] {
            const std::vector<int16_t> s = recorder.samples();
            const size_t first = c.gain == 0 ? 0 : firstSound(s);
            return first < s.size() && s.size() >= first + size_t(kRate) * 2 / 2;
        },
        5000))
        << recorder.samples().size() << " samples, sound from " << firstSound(recorder.samples());
    recorder.stop();
    const std::vector<int16_t> s = recorder.samples();
    const size_t first = firstSound(s);
    if (c.gain == 0) {
        int loudest = 0;
        for (int16_t v : s) loudest = std::max(loudest, std::abs(int(v)));
        EXPECT_LE(loudest, 1);
        return;
    }
    // 0.3 s from 0.1 s into the tone.
    const size_t from = first + size_t(kRate) * 2 / 10;
    const size_t to = from + size_t(kRate) * 2 * 3 / 10;
    ASSERT_LE(to, s.size());
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    const double rms = std::sqrt(sum / double(to - from));
    EXPECT_NEAR(rms / (amplitude / std::sqrt(2.0)), c.gain, c.gain * 0.02);
}

// -752 hundredths of a decibel is an amplitude of 10^(-7.52/20).
INSTANTIATE_TEST_SUITE_P(Knob, PlaybackVolumeOnServer,
                         ::testing::Values(VolumeCase{65535, 1.0}, VolumeCase{32768, 0.42072},
                                           VolumeCase{0, 0.0}));

// A seek while playing stops at once; the next Play starts exactly at the sought frame.
TEST_F(PlaybackServer, SeekWhilePlayingResumesAtTheSoughtFrame) {
    MonitorRecorder recorder(dir.file("rec.raw"));
    ASSERT_TRUE(recorder.connected());
    channel->Open(countingFile(8000));
    channel->Play();
    ASSERT_TRUE(waitFor([&] { return channel->Position() >= 1000; }));
    channel->Seek(6000);
    EXPECT_EQ(channel->state(), PlaybackChannel::Stopped);
    EXPECT_EQ(channel->Position(), 6000);
    channel->Play();
    ASSERT_TRUE(waitFor([&] { return ends > 0; }));
    ASSERT_TRUE(waitFor([&] { return recorder.heardTheEnd(8 * kRate - 1); }));
    recorder.stop();
    // The monitor drops what the sink had mixed ahead when the stream is flushed, so what was
    // heard before the seek may be missing from the recording; what follows it is all there.
    const Runs runs = recorder.runs(8 * kRate - 1);
    const auto& heard = runs.runs;
    ::testing::Test::RecordProperty("server_dropouts", runs.dropouts);
    ASSERT_GE(heard.size(), 1u);
    const auto& after = heard.back();
    EXPECT_GE(after.first, 6 * kRate) << describeRuns(heard);
    EXPECT_LE(after.first, 6 * kRate + kStartSlack) << describeRuns(heard);
    EXPECT_EQ(after.second, 8 * kRate - 1);
    for (size_t i = 0; i + 1 < heard.size(); ++i) EXPECT_LT(heard[i].second, 4 * kRate);
}

// Position tells what is heard, not what was decoded (which runs about 4 s ahead): the last
// frame heard before a stop matches the position read just before it. The stop comes once the
// monitor has heard two seconds: an idle null sink starts rendering a new stream late (on a
// loaded machine, by a few hundred milliseconds more), while the stream's clock already runs,
// and that start is not what this test measures.
TEST_F(PlaybackServer, PositionIsWhatIsHeard) {
    MonitorRecorder recorder(dir.file("rec.raw"));
    ASSERT_TRUE(recorder.connected());
    channel->Open(countingFile(8000));
    channel->Play();
    int32_t last = 0;
    bool monotonic = true;
    ASSERT_TRUE(waitFor([&] {
        const int32_t now = channel->Position();
        monotonic = monotonic && now >= last;
        last = now;
        return now >= 2500 && recorder.holdsFrame(2 * kRate);
    }));
    EXPECT_TRUE(monotonic);
    const int32_t position = channel->Position();
    channel->Halt();
    // Then the end of the file, which marks where the first part stopped.
    channel->Seek(7000);
    channel->Play();
    ASSERT_TRUE(waitFor([&] { return ends > 0; }));
    ASSERT_TRUE(waitFor([&] { return recorder.heardTheEnd(8 * kRate - 1); }));
    recorder.stop();
    // A hole of one period (512 frames, seen on PipeWire) inside a run of counts is still that
    // run: frames a volume ramp scaled no longer read as counts, and a loaded machine's monitor
    // recording may miss a period. What the position concerns is where each run starts and ends.
    auto heard = recorder.runs().runs;
    for (size_t i = 0; i + 1 < heard.size();) {
        const int64_t hole = heard[i + 1].first - heard[i].second - 1;
        if (hole > 0 && hole <= 1024) {
            heard[i].second = heard[i + 1].second;
            heard.erase(heard.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        } else {
            ++i;
        }
    }
    ASSERT_EQ(heard.size(), 2u) << describeRuns(heard);
    const double heardMs = double(heard[0].second + 1) * 1000.0 / kRate;
    EXPECT_NEAR(heardMs, position, 150.0);
    ::testing::Test::RecordProperty("position_minus_heard_ms", int(position - heardMs));
}

TEST_F(PlaybackServer, CloseDeviceStopsTheSoundWithoutAnEndNotice) {
    channel->Open(countingFile(3000));
    channel->Play();
    ASSERT_TRUE(waitFor([&] { return channel->Position() >= 500; }));
    EXPECT_EQ(sinkInputs(), 1);
    output->CloseDevice();
    EXPECT_EQ(sinkInputs(), 0) << "the stream is gone";
    EXPECT_EQ(channel->state(), PlaybackChannel::Stopped);
    EXPECT_GE(channel->Position(), 500) << "where listening stopped";
    EXPECT_LT(channel->Position(), 2000);
    QCoreApplication::processEvents();
    EXPECT_EQ(ends, 0);
    // Playing again opens the device again and goes on from there.
    channel->Play();
    EXPECT_EQ(sinkInputs(), 1);
    ASSERT_TRUE(waitFor([&] { return ends > 0; }));
}

// A file at a rate far above the server's plays once through, in its own length: a tone whose
// pitch steps every half second is heard step after step, each once and for its half second,
// never a stretch again (a ring shorter than the queue it feeds replays stale audio).
class PlaybackRateOnServer : public PlaybackServer, public ::testing::WithParamInterface<int> {};

TEST_P(PlaybackRateOnServer, PlaysTheFileOnceThroughInItsOwnLength) {
    const int rate = GetParam();
    const std::vector<double> pitches = {300, 450, 600, 750, 900, 1050, 1200};
    std::vector<uint8_t> data;
    const size_t stepFrames = size_t(rate) / 2;
    double phase = 0;
    for (const double hz : pitches) {
        for (size_t i = 0; i < stepFrames; ++i) {
            const auto sample = static_cast<int16_t>(std::lround(12000 * std::sin(phase)));
            phase += 2 * M_PI * hz / rate;
            for (int side = 0; side < 2; ++side) {
                data.push_back(static_cast<uint8_t>(sample & 0xFF));
                data.push_back(static_cast<uint8_t>((sample >> 8) & 0xFF));
            }
        }
    }
    const std::string path = dir.file("steps.wav");
    writeWav(path, pcmFormat(uint32_t(rate), 2, 16), data);

    MonitorRecorder recorder(dir.file("rec.raw"));
    ASSERT_TRUE(recorder.connected());
    channel->Open(path);
    EXPECT_NEAR(channel->Length(), 3500, 1);
    QElapsedTimer playing;
    playing.start();
    channel->Play();
    ASSERT_TRUE(waitFor([&] { return ends > 0; }));
    EXPECT_GE(playing.elapsed(), 3500) << "the file went by faster than it lasts";
    // The monitor runs a little behind the sink: a quarter of a second more of it.
    waitFor([] { return false; }, 250);
    recorder.stop();

    // The step of each 50 ms window of the left channel: the one whose pitch both its halves
    // show by their zero crossings (a window across a change or the end shows none).
    const std::vector<int16_t> samples = recorder.samples();
    const size_t half = kRate / 40;
    constexpr int kQuiet = -2;
    const auto stepOf = [&](size_t at) {
        int crossings = 0;
        int peak = 0;
        for (size_t i = at + 2; i < at + 2 * half; i += 2) {
            if ((samples[i - 2] < 0) != (samples[i] < 0)) ++crossings;
            peak = std::max(peak, std::abs(int(samples[i])));
        }
        if (peak < 300) return kQuiet;
        const double hz = crossings / 2.0 * 40;
        for (size_t p = 0; p < pitches.size(); ++p)
            if (peak > 6000 && std::abs(hz - pitches[p]) < 45) return int(p);
        return -1;
    };
    std::vector<int> heard;  // index into pitches per window, kQuiet, or -1 for anything else
    for (size_t at = 0; at + 4 * half <= samples.size(); at += 4 * half) {
        const int first = stepOf(at);
        heard.push_back(first == stepOf(at + 2 * half) ? first : -1);
    }
    // The steps in the order heard, a repeat of one after another counted as heard again.
    std::vector<int> order;
    std::vector<int> windows(pitches.size(), 0);
    for (const int step : heard) {
        if (step < 0) continue;
        ++windows[size_t(step)];
        if (order.empty() || order.back() != step) order.push_back(step);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    // After the last step, past the one window that holds its end, nothing but silence.
    const auto last = std::find(heard.rbegin(), heard.rend(), int(pitches.size()) - 1);
    ASSERT_NE(last, heard.rend());
    for (auto after = heard.end() - (last - heard.rbegin()) + 1; after < heard.end(); ++after)
        EXPECT_EQ(*after, kQuiet) << "window " << (after - heard.begin());
    // Half a second is ten windows; its edges may fall short of one at either end, and the
    // first step may lose the monitor's start.
    for (size_t p = 1; p < pitches.size(); ++p) {
        EXPECT_GE(windows[p], 8) << pitches[p] << " Hz";
        EXPECT_LE(windows[p], 10) << pitches[p] << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, PlaybackRateOnServer, ::testing::Values(44100, 352800, 384000));

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
