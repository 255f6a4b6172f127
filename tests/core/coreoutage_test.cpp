// Recordings through the whole chain (capture -> block processing -> controller -> real writer)
// while the sound server is killed and started again: the loss and the return are told, the
// recording goes on in the same file, the file decodes and its length is the wall time.
//
// Threads: the test's main thread owns the recorder and processes its events; a feeder thread
// only writes into the line's FIFO. Each test runs a sound server of its own (PrivatePulse).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include "headlessrecorder.h"
#include "privatepulse.h"
#include "testservers.h"

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr int kRate = 44100;

// A 440 Hz tone in real time, 50 ms a chunk, until stopped. While the server is gone, or has
// not taken what came before, its chunks go nowhere, as a sound card's would while nobody
// records. While quiet it writes nothing (a line whose player has stopped), or, when told to,
// chunks of silence (a player that plays silence).
class ToneFeeder {
public:
    explicit ToneFeeder(const PrivatePulse& server)
        : thread_([&server, this] {
              const auto chunk = testservers::sine(440, 0.05, kRate, 2, 12000);
              const std::vector<uint8_t> silence(chunk.size(), 0);
              auto next = SteadyClock::now();
              while (!stop_) {
                  if (!quiet_ && server.writeToLineDroppingBacklog(chunk, chunk.size()))
                      ++written_;
                  if (quiet_ && quietWritesSilence_)
                      server.writeToLineDroppingBacklog(silence, silence.size());
                  next += std::chrono::milliseconds(50);
                  std::this_thread::sleep_until(next);
              }
          }) {}
    ~ToneFeeder() {
        stop_ = true;
        thread_.join();
    }
    int written() const { return written_; }
    void setQuiet(bool quiet) { quiet_ = quiet; }
    void setQuietWritesSilence(bool writes) { quietWritesSilence_ = writes; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> quiet_{false};
    std::atomic<bool> quietWritesSilence_{false};
    std::atomic<int> written_{0};
    std::thread thread_;
};

// Decodes a file to 16-bit mono at kRate with ffmpeg; empty when it does not decode.
std::vector<int16_t> decode(const fs::path& file) {
    std::string raw;
    if (testservers::run("ffmpeg -v error -i '" + file.string() + "' -f s16le -ac 1 -ar 44100 -",
                         &raw) != 0)
        return {};
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

// Runs of 10 ms windows, loud (peak above level) or quiet, as (loud, windows) pairs.
std::vector<std::pair<bool, int>> loudness(const std::vector<int16_t>& samples, int level) {
    std::vector<std::pair<bool, int>> runs;
    const size_t window = kRate / 100;
    for (size_t at = 0; at + window <= samples.size(); at += window) {
        int peak = 0;
        for (size_t i = at; i < at + window; ++i) peak = std::max(peak, std::abs(int(samples[i])));
        const bool loud = peak > level;
        if (runs.empty() || runs.back().first != loud)
            runs.emplace_back(loud, 1);
        else
            ++runs.back().second;
    }
    return runs;
}

// Recording starts right after a block was taken, so that it begins with what is captured
// from now on and not with blocks a busy main thread has yet to take: the file's timeline and
// the wall clock start at the same moment. False when no block came or Record did not start.
bool recordRightAfterABlock(HeadlessRecorder& recorder) {
    if (!recorder.runUntil([&] { return recorder.bytesCaptured() > 0; }, 15000)) return false;
    const int taken = recorder.blockEvents;
    if (!recorder.runUntil([&] { return recorder.blockEvents > taken; }, 5000)) return false;
    recorder.controller().StartClick();
    return recorder.controller().state().recordingActive;
}

// Kills the server and waits until the recorder tells its loss.
bool killAndWaitForTheLoss(PrivatePulse& server, HeadlessRecorder& recorder) {
    server.kill();
    return recorder.runUntil(
        [&] { return !recorder.infos.empty() && recorder.infos.back() == kServerLostText; },
        3000);
}

// Starts the server again and waits until the recorder tells its return (or the recording
// device's, when the server answered before its devices were there). The server starts on
// a thread of its own: one slow to start (PipeWire on a busy machine can take many seconds)
// must not hold up the main thread, which takes the blocks from the ring as the program's does.
bool startAndWaitForTheReturn(PrivatePulse& server, HeadlessRecorder& recorder) {
    auto starting = std::async(std::launch::async, [&server] { return server.start(); });
    const auto startDone = [&] {
        return starting.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    recorder.runUntil(startDone, 120000);
    return starting.get() &&
           recorder.runUntil(
               [&] { return recorder.infos.back().find(" back after ") != std::string::npos; },
               30000);
}

struct OutageFormat {
    const char* name;
    int codecIndex;
    const char* extension;
    // What the codec adds to the decoded length beyond the audio: WMA fills its last frame and
    // flushes one frame of delay (frames of 2048 samples); MP3's Info tag takes its own off.
    double codecPadding;
};

void PrintTo(const OutageFormat& f, std::ostream* os) {
    *os << f.name;
}

class CoreOutage : public ::testing::TestWithParam<OutageFormat> {
protected:
    void SetUp() override {
        REQUIRE_TEST_SERVERS();
        ASSERT_TRUE(server.start());
        settings.edit(SettingsPart::All, [&](Config& r) { r.codecIndex = GetParam().codecIndex; });
        recorder = std::make_unique<HeadlessRecorder>(settings);
        recorder->openCapture("line", makeCaptureFormat(kRate, 2));
    }

    PrivatePulse server;
    Settings settings;
    const Config& config = settings.record();
    RecordingFolder folder{settings, "outage"};
    std::unique_ptr<HeadlessRecorder> recorder;
};

INSTANTIATE_TEST_SUITE_P(CoreOutage, CoreOutage,
                         ::testing::Values(OutageFormat{"MP3", 0, "mp3", 0.0},
                                           OutageFormat{"WMA", 1, "wma", 2 * 2048.0 / kRate},
                                           OutageFormat{"WAV", 2, "wav", 0.0}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_P(CoreOutage, KilledServerLeavesOneFileWhoseTimelineIsTheWallTime) {
    ToneFeeder feeder(server);
    ASSERT_TRUE(recordRightAfterABlock(*recorder));
    const auto started = SteadyClock::now();
    recorder->runFor(2000);

    ASSERT_TRUE(killAndWaitForTheLoss(server, *recorder));
    recorder->runFor(2000);
    ASSERT_TRUE(startAndWaitForTheReturn(server, *recorder));
    recorder->runFor(2000);

    ASSERT_TRUE(recorder->stopAndWait());
    const double wall = std::chrono::duration<double>(SteadyClock::now() - started).count();
    EXPECT_TRUE(recorder->messages.empty());
    EXPECT_EQ(recorder->infos.size(), 2u);

    const auto files = folder.files(GetParam().extension);
    ASSERT_EQ(files.size(), 1u) << "the recording did not go on in the same file";
    const auto samples = decode(files[0]);
    ASSERT_FALSE(samples.empty()) << files[0] << " does not decode";
    EXPECT_NEAR(static_cast<double>(samples.size()) / kRate - GetParam().codecPadding / 2, wall,
                0.2 + GetParam().codecPadding / 2);

    // Tone, then the outage's silence (at least the 2 s waited for the server), then tone.
    const auto runs = loudness(samples, 6000);
    std::vector<std::pair<bool, int>> longRuns;
    for (const auto& run : runs)
        if (run.second >= 50) longRuns.push_back(run);
    ASSERT_GE(longRuns.size(), 3u);
    const auto silence = std::find_if(longRuns.begin(), longRuns.end(),
                                      [](const auto& run) { return !run.first; });
    ASSERT_NE(silence, longRuns.end());
    EXPECT_NE(silence, longRuns.begin()) << "no tone before the outage";
    EXPECT_GE(silence->second, 200) << "the outage left less silence than it lasted";
    EXPECT_TRUE(std::any_of(silence, longRuns.end(), [](const auto& run) { return run.first; }))
        << "no tone after the server returned";
}

// Without a server coming back, Stop still finishes the file, and silence stood for the time
// without one.
TEST_P(CoreOutage, StopWithoutAServerFinishesTheFile) {
    ToneFeeder feeder(server);
    ASSERT_TRUE(recorder->runUntil([&] { return recorder->bytesCaptured() > 0; }, 15000));
    recorder->controller().StartClick();
    const auto started = SteadyClock::now();
    recorder->runFor(1500);
    ASSERT_TRUE(killAndWaitForTheLoss(server, *recorder));
    recorder->runFor(1500);
    ASSERT_TRUE(recorder->stopAndWait());
    const double wall = std::chrono::duration<double>(SteadyClock::now() - started).count();
    EXPECT_TRUE(recorder->messages.empty());

    const auto files = folder.files();
    ASSERT_EQ(files.size(), 1u);
    const auto samples = decode(files[0]);
    ASSERT_FALSE(samples.empty()) << files[0] << " does not decode";
    EXPECT_NEAR(static_cast<double>(samples.size()) / kRate - GetParam().codecPadding / 2, wall,
                0.2 + GetParam().codecPadding / 2);
    const auto runs = loudness(samples, 6000);
    ASSERT_GE(runs.size(), 2u);
    EXPECT_TRUE(runs.front().first && runs.front().second >= 100) << "no tone before the loss";
    EXPECT_TRUE(!runs.back().first && runs.back().second >= 130) << "no silence for the outage";
}

// The server killed mid-recording and started again, then the line stays quiet for a while
// (shorter and longer than the time after which a running source that sends nothing counts as
// idle) before its tone resumes: the outage's silence and the quiet line's silence never count
// the same time twice, so the second tone lands where the wall clock puts it. A quiet line
// delivers nothing on PulseAudio while nobody writes into it, silence on PipeWire; one written
// silence delivers it on both.
struct QuietCase {
    const char* name;
    double seconds;
    bool writesSilence;
};

void PrintTo(const QuietCase& c, std::ostream* os) {
    *os << c.name;
}

class QuietAfterOutage : public ::testing::TestWithParam<QuietCase> {
protected:
    void SetUp() override {
        REQUIRE_TEST_SERVERS();
        ASSERT_TRUE(server.start());
        settings.edit(SettingsPart::All, [&](Config& r) { r.codecIndex = 2; });  // WAV
        recorder = std::make_unique<HeadlessRecorder>(settings);
        recorder->openCapture("line", makeCaptureFormat(kRate, 2));
    }

    // The server of the suite that runs: what a restarted PipeWire delivers for a quiet pipe
    // (silence) differs from what PulseAudio delivers (nothing).
    PrivatePulse server{PrivatePulse::suiteKind()};
    Settings settings;
    const Config& config = settings.record();
    RecordingFolder folder{settings, "quiet"};
    std::unique_ptr<HeadlessRecorder> recorder;
};

INSTANTIATE_TEST_SUITE_P(QuietAfterOutage, QuietAfterOutage,
                         ::testing::Values(QuietCase{"SilenceWritten2s", 2.0, true},
                                           QuietCase{"NothingWritten3500ms", 3.5, false}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_P(QuietAfterOutage, EverySecondOfWallTimeIsInTheFileOnce) {
    ToneFeeder feeder(server);
    ASSERT_TRUE(recordRightAfterABlock(*recorder));
    const auto started = SteadyClock::now();
    recorder->runFor(2000);

    feeder.setQuietWritesSilence(GetParam().writesSilence);
    feeder.setQuiet(true);
    server.kill();
    recorder->runFor(2100);
    ASSERT_TRUE(server.start());
    const auto back = SteadyClock::now();
    ASSERT_TRUE(recorder->runUntil(
        [&] { return recorder->infos.back().rfind("Sound server back after ", 0) == 0; }, 10000));
    const auto quietFor = std::chrono::duration<double>(GetParam().seconds);
    recorder->runUntil([&] { return SteadyClock::now() - back >= quietFor; }, 20000);
    feeder.setQuiet(false);
    const double toneAgain = std::chrono::duration<double>(SteadyClock::now() - started).count();
    recorder->runFor(2000);

    ASSERT_TRUE(recorder->stopAndWait());
    const double wall = std::chrono::duration<double>(SteadyClock::now() - started).count();
    EXPECT_TRUE(recorder->messages.empty());

    const auto files = folder.files("wav");
    ASSERT_EQ(files.size(), 1u);
    const auto samples = decode(files[0]);
    ASSERT_FALSE(samples.empty());
    EXPECT_NEAR(static_cast<double>(samples.size()) / kRate, wall, 0.2);

    // The first loud window after the long quiet run is where the second tone begins.
    const auto runs = loudness(samples, 6000);
    int windows = 0;
    bool quietSeen = false;
    double secondTone = -1;
    for (const auto& run : runs) {
        if (!run.first && run.second >= 200) quietSeen = true;
        if (run.first && quietSeen) {
            secondTone = windows / 100.0;
            break;
        }
        windows += run.second;
    }
    ASSERT_GE(secondTone, 0) << "no tone after the quiet time";
    EXPECT_NEAR(secondTone, toneAgain, 0.2);
}

// A tone that a player plays on "speakers" again and again, as long as the test keeps it: pacat
// plays a file of it, and when the server goes away the player fails and is started again
// until there is a server to play on.
class LoopedTone {
public:
    explicit LoopedTone(const fs::path& folder) : file_(folder / "looped-tone.raw") {
        const auto tone = testservers::sine(440, 30, kRate, 2, 12000);
        FILE* out = std::fopen(file_.c_str(), "wb");
        std::fwrite(tone.data(), 1, tone.size(), out);
        std::fclose(out);
        thread_ = std::thread([this] {
            while (!stop_) {
                testservers::run("exec pacat --playback -d speakers --raw --format=s16le "
                                 "--rate=44100 --channels=2 --latency-msec=100 '" +
                                 file_.string() + "' 2>/dev/null");
                if (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~LoopedTone() {
        stop_ = true;
        testservers::run("pkill -f '" + file_.string() + "'");
        thread_.join();
        fs::remove(file_);
    }

private:
    fs::path file_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// What the speakers play, recorded from their monitor as "Stereo Mix" records it, while the
// server is killed and started again three times and a player keeps a tone going: each outage
// is silence of its own length and what the new server delivers follows it, so the file is as
// long as the recording ran.
class MonitorThroughRestarts : public ::testing::TestWithParam<PrivatePulse::Kind> {
protected:
    void SetUp() override {
        REQUIRE_TEST_SERVERS();
        ASSERT_TRUE(server.start());
        settings.edit(SettingsPart::All, [&](Config& r) { r.codecIndex = 2; });  // WAV
        recorder = std::make_unique<HeadlessRecorder>(settings);
        recorder->openCapture("speakers.monitor", makeCaptureFormat(kRate, 2));
    }

    PrivatePulse server{GetParam()};
    Settings settings;
    RecordingFolder folder{settings, "monitor-restarts"};
    std::unique_ptr<HeadlessRecorder> recorder;
};

INSTANTIATE_TEST_SUITE_P(Servers, MonitorThroughRestarts,
                         ::testing::Values(PrivatePulse::Kind::PulseAudio,
                                           PrivatePulse::Kind::PipeWire),
                         [](const auto& testCase) {
                             return testCase.param == PrivatePulse::Kind::PulseAudio
                                        ? std::string("PulseAudio")
                                        : std::string("PipeWire");
                         });

TEST_P(MonitorThroughRestarts, TheFileIsAsLongAsTheRecordingRan) {
    LoopedTone tone(folder.path());
    ASSERT_TRUE(recordRightAfterABlock(*recorder));
    const auto started = SteadyClock::now();
    recorder->runFor(2000);

    for (int restart = 1; restart <= 3; ++restart) {
        ASSERT_TRUE(killAndWaitForTheLoss(server, *recorder)) << "restart " << restart;
        recorder->runFor(1000);
        ASSERT_TRUE(startAndWaitForTheReturn(server, *recorder)) << "restart " << restart;
        recorder->runFor(2500);
    }

    // The file ends with the block that the stop takes last, as its start is the block taken
    // right before Record: its length is the time between the two.
    ASSERT_TRUE(recorder->stopAndWait());
    const double wall = std::chrono::duration<double>(SteadyClock::now() - started).count();
    EXPECT_TRUE(recorder->messages.empty());
    const auto files = folder.files("wav");
    ASSERT_EQ(files.size(), 1u) << "the recording did not go on in the same file";
    const auto samples = decode(files[0]);
    ASSERT_FALSE(samples.empty()) << files[0] << " does not decode";
    EXPECT_NEAR(static_cast<double>(samples.size()) / kRate, wall, 0.1);
    // A second of tone before the first outage's silence, and tone after the last return.
    const auto runs = loudness(samples, 6000);
    int toneBefore = 0;
    for (const auto& run : runs) {
        if (!run.first && run.second >= 100) break;
        if (run.first) toneBefore += run.second;
    }
    EXPECT_GE(toneBefore, 100) << "no tone before the first outage";
    ASSERT_FALSE(runs.empty());
    EXPECT_TRUE(runs.back().first) << "no tone after the last return";
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
