// The recorder's AGC on a sound server of the test's own that is stopped (SIGSTOP) while AGC's
// steps go to it: the block processing never waits for the server's answer, a step that gets
// none is refused once (the knob and the stored level go back to the level the server took
// last), Stop still finishes the file, and once the server continues, the next recording's AGC
// works again.
//
// Threads: the test's main thread owns the recorder and processes its events (or, on purpose,
// does not for a while); feeder threads only write into the line's FIFO.

#include <gtest/gtest.h>

#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "capture/capturesession.h"
#include "capture/capturestream.h"
#include "common/capturering.h"
#include "common/clock.h"
#include "core/blockprocessor.h"
#include "core/recordingcontroller.h"
#include "logcapture.h"
#include "mixer/mixerpagemodel.h"
#include "mixer/pulsesourcebackend.h"
#include "mixer/recordingsource.h"
#include "privatepulse.h"
#include "recorder/recorder.h"
#include "recordingdisplay.h"
#include "scratchdir.h"
#include "settings/settings.h"
#include "testservers.h"

namespace {

constexpr int kRate = 44100;

// A second of tone quiet enough that AGC turns the level up at every block of it, at any level
// the test reaches (the server scales it by the level).
std::vector<uint8_t> quietTone() {
    return testservers::sine(440, 1, kRate, 2, 20000);
}

// Writes into the line's FIFO on a thread of its own for as long as it exists. A stopped server
// takes nothing and the write waits for it: going, the feeder lets the server continue first.
class Feeder {
public:
    Feeder(PrivatePulse& server, std::vector<uint8_t> bytes)
        : server_(server),
          thread_([&server, bytes = std::move(bytes)] { server.writeToLine(bytes); }) {}
    ~Feeder() {
        server_.resume();
        join();
    }
    void join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    PrivatePulse& server_;
    std::thread thread_;
};

// Polls done while handling no event: the blocks the capture layer hands the main thread wait.
bool waitWithoutEvents(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QThread::msleep(5);
    }
    return true;
}

class RecorderStoppedServer : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TEST_SERVERS();
        ASSERT_TRUE(server.start());
        settings.edit(SettingsPart::All, [&](Config& r) {
            r.codecIndex = 2;  // WAV
            r.autoNameEnabled = true;
            r.archiveDir = folder.file("");
            r.pathDir = folder.file("");
            r.agcEnabled = true;
            r.agcMode = 500;
            r.mixerLine = 0;
            r.mixerRecord = 50000;
        });
        display.knob = 50000;
        recorder = std::make_unique<Recorder>(settings, display, display, clock);
        ASSERT_TRUE(openTheLine(*recorder, settings)) << "the server has no source \"line\"";
        ASSERT_TRUE(runUntil([&] { return display.blocks > 0; }, 15000));
        page.card = config.cardIndex;
        // The knob starts from the line's level on the server.
        server.pactl("set-source-volume line " +
                     std::to_string(PulseSourceBackend::volumeForLevel(50000)));
        RecordingSource& source = recorder->createSourceChoice(page);
        source.createPage();
        source.selectStoredLine();
        ASSERT_EQ(page.lines.at(0), "Line");
    }

    void TearDown() override {
        server.resume();
        recorder.reset();
    }

    // The recording level of "line" on the server (its first channel), as a knob position.
    int lineLevel() const {
        std::string text;
        server.pactl("get-source-volume line", &text);
        // "Volume: front-left: 65536 / 100% / 0.00 dB, ...": the first number after a colon.
        unsigned volume = 0;
        size_t at = text.find(": ");
        while (at != std::string::npos && std::sscanf(text.c_str() + at, ": %u /", &volume) != 1)
            at = text.find(": ", at + 1);
        if (at == std::string::npos) return -1;
        return static_cast<int>(PulseSourceBackend::levelForVolume(volume));
    }

    // Feeds the quiet tone and runs the recorder until AGC has turned the knob up from `from`
    // and the server holds the level the knob shows.
    void agcTurnsUpFrom(int from) {
        Feeder feeder(server, quietTone());
        const bool raised = runUntil([&] { return display.knob > from; }, 20000);
        feeder.join();
        ASSERT_TRUE(raised);
        ASSERT_TRUE(runUntil([&] { return lineLevel() == display.knob; }, 10000))
            << lineLevel() << " on the server, " << display.knob << " on the knob";
    }

    // Whether the ring holds sound (louder than AGC leaves alone) in whole blocks the block
    // processing has not handled yet (what it takes at its next call).
    bool soundWaiting() {
        CaptureStream* ring = recorder->capture().buffer();
        const RingLayout& layout = recorder->capture().layout();
        if (!ring || layout.blockSize == 0) return false;
        const uint32_t cursor = recorder->blocks().readCursor();
        const uint32_t position = ring->writePosition() % layout.ringSize;
        uint32_t waiting = (position + layout.ringSize - cursor) % layout.ringSize;
        waiting -= waiting % layout.blockSize;
        const RingRegions regions = ring->regionsFrom(cursor, waiting);
        const auto sound = [](const uint8_t* data, uint32_t length) {
            for (uint32_t i = 0; data && i + 1 < length; i += 2)
                if (std::abs(int16_t(data[i] | data[i + 1] << 8)) > 3000) return true;
            return false;
        };
        return sound(regions.first, regions.firstLength) ||
               sound(regions.second, regions.secondLength);
    }

    // A finished WAV: its header counts exactly the data that is there.
    static void expectFinished(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> wav{std::istreambuf_iterator<char>(in), {}};
        ASSERT_GT(wav.size(), 44u) << path;
        uint32_t riff = 0, data = 0;
        std::memcpy(&riff, wav.data() + 4, 4);
        std::memcpy(&data, wav.data() + 40, 4);
        EXPECT_EQ(riff, wav.size() - 8) << path;
        EXPECT_EQ(data, wav.size() - 44) << path;
    }

    PrivatePulse server{PrivatePulse::suiteKind()};
    ScratchDir folder;
    Settings settings;
    const Config& config = settings.record();
    SystemClock clock;
    RecordingDisplay display;
    MixerPageModel page;
    std::unique_ptr<Recorder> recorder;
};

TEST_F(RecorderStoppedServer, AgcNeverWaitsForAStoppedServerAndWorksAgainOnceItContinues) {
    LogCapture log;
    recorder->record();
    ASSERT_TRUE(recorder->recordingRuns());
    const std::string first = display.file;
    ASSERT_NO_FATAL_FAILURE(agcTurnsUpFrom(50000));
    const int taken = display.knob;

    // Sound reaches the ring and waits there, unhandled; then the server stops.
    Feeder feeder(server, quietTone());
    const bool waiting = waitWithoutEvents([&] { return soundWaiting(); }, 20000);
    server.pause();
    ASSERT_TRUE(waiting);
    // The block processing takes it: AGC's step goes out, and the block is done without the
    // server's answer (a block that waited for it would end with the step refused and the knob
    // back where it was).
    const size_t handled = display.knobAfterSound.size();
    ASSERT_TRUE(runUntil([&] { return display.knobAfterSound.size() > handled; }, 10000));
    EXPECT_EQ(display.knobAfterSound[handled], taken + config.agcMode);
    EXPECT_TRUE(display.messages.empty());
    // Stop finishes the file from what was received.
    recorder->stop();
    ASSERT_TRUE(runUntil([&] { return !recorder->recordingRuns(); }, 5000));
    expectFinished(first);

    // No answer comes: the refusal is told once, and the knob and the stored level go back to
    // the level the server took last.
    ASSERT_TRUE(runUntil([&] { return !display.messages.empty(); }, 10000));
    EXPECT_EQ(display.messages, std::vector<std::string>{kAgcOffText});
    EXPECT_EQ(display.knob, taken);
    EXPECT_EQ(config.mixerRecord, taken);
    EXPECT_EQ(log.find("kestrova.mixer", QtWarningMsg, "no answer").size(), 1u);

    // The server continues: the next recording's AGC turns the level again, on the server.
    server.resume();
    feeder.join();
    recorder->record();
    ASSERT_TRUE(recorder->recordingRuns());
    ASSERT_NO_FATAL_FAILURE(agcTurnsUpFrom(display.knob));
    recorder->stop();
    ASSERT_TRUE(runUntil([&] { return !recorder->recordingRuns(); }, 5000));
    EXPECT_EQ(display.messages.size(), 1u);
    expectFinished(display.file);
}

}  // namespace
