// A whole recording through the recorder with no widget at all: the pipe source "line" of
// scripts/test's private sound server -> capture -> block processing -> controller -> WAV,
// driven by the transport calls a window would make, and told to a display that only records.
//
// Threads: the test's main thread owns the recorder and processes its events; a feeder thread
// only writes into the line's FIFO and says through an atomic when it is done.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "capture/capturesession.h"
#include "common/clock.h"
#include "common/messageboxes.h"
#include "core/blockprocessor.h"
#include "core/recordingcontroller.h"
#include "mixer/mixerpagemodel.h"
#include "mixer/pulsesourcebackend.h"
#include "mixer/recordingsource.h"
#include "playback/playbackchannel.h"
#include "recorder/player.h"
#include "recorder/recorder.h"
#include "recorder/recorderdisplay.h"
#include "recordingdisplay.h"
#include "scratchdir.h"
#include "settings/settings.h"
#include "testservers.h"

namespace {

constexpr int kRate = 44100;

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TEST_SERVERS();
        settings.edit(SettingsPart::All, [&](Config& r) {
            r.codecIndex = 2;  // WAV
            r.autoNameEnabled = true;
            r.archiveDir = folder.file("");
            r.pathDir = folder.file("");
        });
        recorder = std::make_unique<Recorder>(settings, display, display, clock);
        ASSERT_TRUE(openTheLine(*recorder, settings)) << "the server has no source \"line\"";
        // The stream runs once the ring receives anything (an idle line: real-time silence).
        ASSERT_TRUE(runUntil([&] { return display.blocks > 0; }, 15000));
    }

    // The system's clock, which a test may move on (the splitter then sees time pass).
    struct ShiftedClock : Clock {
        int64_t shiftMs = 0;
        int64_t monotonicMs() const override { return SystemClock().monotonicMs() + shiftMs; }
        LocalDateTime localNow() const override { return SystemClock().localNow(); }
    };

    // The recording level of "line" on the server (its first channel), as a knob position.
    static int lineLevel() {
        std::string text;
        testservers::run("pactl get-source-volume line", &text);
        // "Volume: front-left: 65536 / 100% / 0.00 dB, ...": the first number after a colon.
        unsigned volume = 0;
        size_t at = text.find(": ");
        while (at != std::string::npos && std::sscanf(text.c_str() + at, ": %u /", &volume) != 1)
            at = text.find(": ", at + 1);
        if (at == std::string::npos) return -1;
        return static_cast<int>(PulseSourceBackend::levelForVolume(volume));
    }

    ScratchDir folder;
    Settings settings;
    const Config& config = settings.record();
    ShiftedClock clock;
    RecordingDisplay display;
    std::unique_ptr<Recorder> recorder;
};

// Noise, whose stretches appear nowhere else in it, fed while the recorder records: the file
// holds it contiguously and whole, and the display was told the state and the sound.
TEST_F(RecorderTest, RecordsThePipeSourcesPatternIntoTheWavByteForByte) {
    const auto fed = testservers::noise(2 * kRate, 2, 29);
    recorder->record();
    ASSERT_TRUE(recorder->recordingRuns());
    ASSERT_FALSE(display.file.empty());
    EXPECT_EQ(display.statusText(), "Recording");
    std::atomic<bool> fedAll{false};
    std::thread feeder([&] {
        testservers::writeToLine(fed);
        fedAll = true;
    });
    const std::vector<uint8_t> end(fed.end() - 4096, fed.end());
    const bool arrived = runUntil(
        [&] {
            const auto data = wavData(display.file);
            return fedAll &&
                   std::search(data.begin(), data.end(), end.begin(), end.end()) != data.end();
        },
        60000);
    feeder.join();
    ASSERT_TRUE(arrived);
    recorder->stop();
    ASSERT_TRUE(runUntil(
        [&] { return !recorder->recordingRuns() && !recorder->controller().state().stopRequested; },
        10000));

    const auto data = wavData(display.file);
    const auto at = std::search(data.begin(), data.end(), fed.begin(), fed.end());
    ASSERT_NE(at, data.end()) << "the fed pattern is not in the file contiguously";
    EXPECT_EQ((at - data.begin()) % 4, 0);
    EXPECT_EQ(recorder->capture().bytesLost(), 0u);
    EXPECT_GT(display.blocksWithSound, 0);
    EXPECT_TRUE(display.messages.empty());
    EXPECT_EQ(recorder->controller().state().lastFileName, display.file);
    EXPECT_TRUE(display.buttonEnabled(TransportButton::Record));
}

// Stop with nothing more arriving (an idle source) still ends the recording: the deadline
// finishes the file from the blocks already received.
TEST_F(RecorderTest, StopEndsTheRecordingWhenNoMoreBlocksCome) {
    recorder->record();
    ASSERT_TRUE(recorder->recordingRuns());
    recorder->capture().stop();           // no block reaches the recorder from here on
    runUntil([] { return false; }, 300);  // what was already on its way is handled
    const int blocksBefore = display.blocks;
    recorder->stop();
    ASSERT_TRUE(runUntil([&] { return !recorder->recordingRuns(); }, 5000));
    EXPECT_FALSE(recorder->controller().state().stopRequested);
    EXPECT_EQ(display.blocks, blocksBefore + 1) << "the deadline processes what has come";
    EXPECT_TRUE(std::filesystem::exists(display.file));
}

// AGC without a window: a loud line turns the server's level of the chosen line down, and the
// display's knob and the stored level follow it; Record lets AGC start from the stored level,
// and the last step reaches the server.
TEST_F(RecorderTest, AgcTurnsTheChosenLinesLevelDownOnTheServer) {
    testservers::run("pactl set-source-volume line 100%");
    MixerPageModel page;
    page.card = config.cardIndex;
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.agcEnabled = true;
        r.agcMode = 500;
        r.mixerLine = 0;
        r.mixerRecord = 60000;
    });
    display.knob = 60000;
    RecordingSource& source = recorder->createSourceChoice(page);
    source.createPage();
    source.selectStoredLine();
    ASSERT_EQ(page.lines.at(0), "Line");

    recorder->record();
    std::thread feeder(
        [] { testservers::writeToLine(testservers::sine(440, 1, kRate, 2, 32700)); });
    // AGC starts from the line's level on the server, not the one stored.
    const bool lowered = runUntil([&] { return display.knob < 65535; }, 20000);
    feeder.join();
    // Once the loud part has passed, the server holds the level the knob shows.
    const bool reached = runUntil([&] { return lineLevel() == display.knob; }, 10000);
    recorder->stop();
    runUntil([&] { return !recorder->recordingRuns(); }, 5000);
    testservers::run("pactl set-source-volume line 100%");  // for the tests after this one
    ASSERT_TRUE(lowered);
    EXPECT_TRUE(reached) << lineLevel() << " on the server, " << display.knob << " on the knob";
    EXPECT_EQ(config.mixerRecord, display.knob);
    EXPECT_TRUE(display.messages.empty());
}

// What was recorded plays through the recorder's player to its end, with no window: the status,
// the bar and the time follow it, and the file stays the one to play again. A FIFO chosen
// before it gets a message and jams nothing.
// A recording in WAV, FLAC or Opus plays in the player to its end.
class RecorderPlayback : public RecorderTest, public ::testing::WithParamInterface<int> {};

TEST_P(RecorderPlayback, ThePlayerPlaysTheRecordingToItsEnd) {
    settings.edit(SettingsPart::Options, [](Config& r) { r.codecIndex = GetParam(); });
    Player& player = recorder->player();
    ASSERT_TRUE(player.create());
    ASSERT_GE(player.selectStoredDevice().index, 0);
    recorder->record();
    std::thread feeder([] { testservers::writeToLine(testservers::noise(kRate, 2, 31)); });
    feeder.join();
    runUntil([] { return false; }, 300);
    recorder->stop();
    ASSERT_TRUE(runUntil([&] { return !recorder->recordingRuns(); }, 10000));
    const std::string file = display.file;
    ASSERT_FALSE(file.empty());

    // A FIFO named like a WAV is never opened (its reader would wait for good): a message, and
    // the recording plays after it.
    const std::string fifo = folder.file("x.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    player.start(fifo);
    ASSERT_EQ(display.messages.size(), 1u);
    EXPECT_NE(display.messages[0].find("x.wav"), std::string::npos) << display.messages[0];
    EXPECT_EQ(recorder->controller().state().transportMode, kRecordingMode);
    display.messages.clear();

    player.start(file);
    EXPECT_EQ(display.statusText(), "Play");
    EXPECT_EQ(recorder->controller().state().transportMode, kPlaybackMode);
    const bool ended = runUntil(
        [&] {
            player.showPosition(false);
            return display.statusText() == "Ready!";
        },
        20000);
    ASSERT_TRUE(ended) << display.statusText();
    EXPECT_TRUE(std::any_of(display.positions.begin(), display.positions.end(), [](int p) {
        return p > 0;
    })) << "the bar moved while the file played";
    EXPECT_EQ(display.positions.back(), 0);
    EXPECT_EQ(display.time, "00:00:00");
    EXPECT_EQ(recorder->controller().state().transportMode, kRecordingMode);
    EXPECT_EQ(recorder->controller().state().lastFileName, file);
    EXPECT_EQ(player.channel()->state(), PlaybackChannel::Stopped);
    EXPECT_TRUE(display.messages.empty());
}

std::string formatName(const ::testing::TestParamInfo<int>& tested) {
    static const char* const kNames[] = {"MP3", "WMA", "WAV", "FLAC", "Opus"};
    return kNames[tested.param];
}

INSTANTIATE_TEST_SUITE_P(Formats, RecorderPlayback, ::testing::Values(2, 3, 4), formatName);

// A pattern that is no whole number of blocks, then Stop with nothing more fed: the file holds
// it to its last frame, also when the splitter cut it into parts (their data end to end).
TEST_F(RecorderTest, StopWritesEveryFrameCapturedBeforeItWholeBlocksOrNot) {
    for (const bool split : {false, true}) {
        SCOPED_TRACE(split ? "split into parts" : "one file");
        settings.edit(SettingsPart::All, [&](Config& r) {
            r.splitterEnabled = split;
            r.splitterTimeLimit = 1;
        });
        // 3 s and a few frames: blocks of about 1/8 s never end where the pattern does.
        const auto fed = testservers::noise(3 * kRate + 12, 2, split ? 41 : 37);
        const std::vector<std::string> filesBefore = [&] {
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(folder.file("")))
                names.push_back(entry.path().string());
            return names;
        }();
        recorder->record();
        ASSERT_TRUE(recorder->recordingRuns());
        const uint64_t before = recorder->capture().buffer()->BytesCaptured();
        // In two halves; between them a part's time limit passes, so that the splitter cuts.
        const size_t half = fed.size() / 2 / 4 * 4;
        std::thread first([&] {
            testservers::writeToLine(std::vector<uint8_t>(fed.begin(), fed.begin() + half), false);
        });
        first.join();
        clock.shiftMs += 5000;
        std::thread second(
            [&] { testservers::writeToLine(std::vector<uint8_t>(fed.begin() + half, fed.end())); });
        second.join();
        // Everything fed has reached the ring.
        ASSERT_TRUE(runUntil(
            [&] { return recorder->capture().buffer()->BytesCaptured() >= before + fed.size(); },
            20000));
        recorder->capture().stop();           // no block reaches the recorder from here on
        runUntil([] { return false; }, 300);  // what was already on its way is handled
        recorder->stop();
        ASSERT_TRUE(runUntil([&] { return !recorder->recordingRuns(); }, 5000));

        std::vector<std::string> parts;
        for (const auto& entry : std::filesystem::directory_iterator(folder.file(""))) {
            const std::string name = entry.path().string();
            if (name.size() > 4 && name.substr(name.size() - 4) == ".wav" &&
                std::find(filesBefore.begin(), filesBefore.end(), name) == filesBefore.end())
                parts.push_back(name);
        }
        std::sort(parts.begin(), parts.end());
        ASSERT_FALSE(parts.empty());
        if (split) {
            EXPECT_GT(parts.size(), 1u) << "the splitter made parts";
        }
        std::vector<uint8_t> data;
        for (const std::string& part : parts) {
            const auto bytes = wavData(part);
            data.insert(data.end(), bytes.begin(), bytes.end());
        }
        // Each half whole, the second after the first, to its last frame. (Between the halves a
        // PipeWire line whose pipe ran dry for a moment passes silence on.)
        const auto firstAt = std::search(data.begin(), data.end(), fed.begin(), fed.begin() + half);
        ASSERT_NE(firstAt, data.end()) << "the first half is not in the recording whole";
        const auto secondAt =
            std::search(firstAt + half, data.end(), fed.begin() + half, fed.end());
        EXPECT_NE(secondAt, data.end())
            << "the second half is not in the recording whole, to its last frame";
        recorder->capture().start();
        ASSERT_TRUE(runUntil([&] { return display.blocks > 0; }, 15000));
    }
}

}  // namespace
