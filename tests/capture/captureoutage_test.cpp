// The capture layer against a sound server of the test's own that the test stops (SIGSTOP),
// kills and starts again: a late source gains no silence, an outage becomes silence, the stream
// comes back by itself, and nothing aborts while the server is gone.
//
// Threads: the test's main thread owns the session and processes its events; a feeder thread
// only writes into the line's FIFO.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "capture/capturesession.h"
#include "common/messageboxes.h"
#include "logcapture.h"
#include "privatepulse.h"
#include "ringreader.h"
#include "scratchdir.h"
#include "settings/settings.h"
#include "soundserver/soundservererror.h"
#include "testservers.h"
#include "tones.h"

namespace {

constexpr size_t kBytesPerSecond = 44100 * 4;

class NoMessageBoxes : public MessageBoxes {
public:
    void showMessage(const std::string& text, const std::string&, MessageIcon) override {
        shown.push_back(text);
    }
    bool askYesNo(const std::string&, const std::string&, MessageIcon) override { return false; }
    std::vector<std::string> shown;
};

// Writes bytes into the line in chunks of 50 ms of audio at the real-time rate. A stopped
// server stops the feeder too once the FIFO is full, as it would stop a real source's driver.
class RealTimeFeeder {
public:
    RealTimeFeeder(const PrivatePulse& server, std::vector<uint8_t> bytes)
        : thread_([&server, bytes = std::move(bytes), this] {
              const size_t chunk = kBytesPerSecond / 20;
              auto next = std::chrono::steady_clock::now();
              for (size_t at = 0; at < bytes.size(); at += chunk) {
                  const size_t end = std::min(bytes.size(), at + chunk);
                  if (!server.writeToLine({bytes.begin() + at, bytes.begin() + end})) failed = true;
                  next += std::chrono::milliseconds(50);
                  std::this_thread::sleep_until(next);
              }
          }) {}
    ~RealTimeFeeder() { thread_.join(); }
    std::atomic<bool> failed{false};

private:
    std::thread thread_;
};

class CaptureOutageTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TEST_SERVERS();
        ASSERT_TRUE(server.start());
        session.enumerateDevices();
        reader.attach(session);
    }

    void startOn(const std::string& source) {
        const SourceList& list = session.captureDeviceList();
        for (size_t i = 0; i < list.Count(); ++i) {
            if (list[i].Source != source) continue;
            session.openDevice(static_cast<int>(i));
            session.openStream(makeCaptureFormat(44100, 2));
            session.start();
            return;
        }
        FAIL() << "no source " << source;
    }

    CaptureStream::ServerLink link() const { return session.buffer()->Link(); }

    // The name of the source the capture stream records from, as the server reports it.
    std::string sourceOfOurStream() const {
        return server.sourceOfOutput(session.buffer()->SourceOutputIndex());
    }

    PrivatePulse server;
    Settings settings;
    const Config& config = settings.record();
    NoMessageBoxes boxes;
    CaptureSession session{settings, boxes};
    RingReader reader;
};

TEST_F(CaptureOutageTest, ALateSourceGainsNoSilenceWhileTheServerIsStopped) {
    startOn("line");
    const auto pattern = testservers::pattern(44100 * 5, 2, 13);
    {
        RealTimeFeeder feeder(server, pattern);
        ASSERT_TRUE(pumpUntil(
            [&] { return reader.afterLeadingSilence().size() >= kBytesPerSecond * 3 / 2; },
            20000));
        server.pause();
        pumpFor(1500);
        server.resume();
        ASSERT_TRUE(pumpUntil(
            [&] { return reader.afterLeadingSilence().size() >= pattern.size(); }, 30000));
        EXPECT_FALSE(feeder.failed);
    }
    const auto got = reader.afterLeadingSilence();
    const auto differ = std::mismatch(pattern.begin(), pattern.end(), got.begin()).first;
    EXPECT_EQ(differ - pattern.begin(), static_cast<long>(pattern.size()))
        << "the audio differs from what was fed from byte " << differ - pattern.begin();
    EXPECT_EQ(session.bytesLost(), 0u);
}

struct Comeback {
    const char* name;
    bool lineReturns;           // the server comes back with the same devices
    const char* expectedSource;  // where the stream records afterwards
};

void PrintTo(const Comeback& c, std::ostream* os) {
    *os << c.name;
}

class CaptureComebackTest : public CaptureOutageTest,
                            public ::testing::WithParamInterface<Comeback> {};

INSTANTIATE_TEST_SUITE_P(
    Capture, CaptureComebackTest,
    ::testing::Values(Comeback{"SameDevices", true, "line"},
                      Comeback{"SourceGone", false, ""}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The server killed during capture: the loss shows at once, the ring runs on silence for the
// outage, and the stream returns by itself to the same source by name; a server back without
// that source has it waited for (unplugged), never replaced by another one.
TEST_P(CaptureComebackTest, KilledServerIsBridgedBySilenceAndTheStreamReturns) {
    startOn("line");
    const auto before = testservers::pattern(44100 / 2, 2, 3);
    ASSERT_TRUE(server.writeToLine(before));
    ASSERT_TRUE(pumpUntil([&] { return reader.afterLeadingSilence().size() >= before.size(); },
                          20000));

    server.kill();
    ASSERT_TRUE(pumpUntil([&] { return link().lost; }, 5000));
    const uint64_t atLoss = session.buffer()->BytesCaptured();
    const auto lossSeen = std::chrono::steady_clock::now();
    pumpFor(1000);
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - lossSeen).count();
    // Silence stands for the outage at the real-time rate (it is fed in blocks).
    EXPECT_GE(static_cast<double>(session.buffer()->BytesCaptured() - atLoss),
              (waited - 0.3) * kBytesPerSecond);

    PrivatePulse::Devices devices;
    devices.line = GetParam().lineReturns;
    ASSERT_TRUE(server.start(devices));
    ASSERT_TRUE(pumpUntil([&] { return link().returns == 1; }, 10000));
    EXPECT_FALSE(link().lost);
    EXPECT_GE(link().lastOutageMs, 1000);
    EXPECT_EQ(sourceOfOurStream(), GetParam().expectedSource);
    EXPECT_EQ(link().deviceGone, !GetParam().lineReturns);
    EXPECT_TRUE(boxes.shown.empty());

    if (!GetParam().lineReturns) return;
    const auto after = testservers::pattern(44100 / 2, 2, 7);
    ASSERT_TRUE(server.writeToLine(after));
    const auto hasAfter = [&] {
        const auto& d = reader.data;
        return std::search(d.begin(), d.end(), after.begin(), after.end()) != d.end();
    };
    ASSERT_TRUE(pumpUntil(hasAfter, 20000));
    // In order: what came before the outage, then silence only, then what came after.
    const auto& d = reader.data;
    const auto first = std::search(d.begin(), d.end(), before.begin(), before.end());
    ASSERT_NE(first, d.end());
    const auto second = std::search(d.begin(), d.end(), after.begin(), after.end());
    const auto between = first + static_cast<long>(before.size());
    ASSERT_LE(between, second);
    EXPECT_TRUE(std::all_of(between, second, [](uint8_t b) { return b == 0; }));
    EXPECT_GE(static_cast<double>(second - between), 1.0 * kBytesPerSecond);
}

// Every callback of the capture layer survives the server dying under it, again and again,
// whether the ring reads an idle monitor or a source with data queued; and stopping and
// freeing the ring works without any server.
TEST_F(CaptureOutageTest, RepeatedDeathsNeitherAbortNorStopTheRing) {
    startOn("speakers.monitor");
    for (int round = 1; round <= 3; ++round) {
        pumpFor(700);
        server.kill();
        ASSERT_TRUE(pumpUntil([&] { return link().lost; }, 5000)) << "round " << round;
        const uint64_t during = session.buffer()->BytesCaptured();
        ASSERT_TRUE(pumpUntil([&] { return session.buffer()->BytesCaptured() > during; }, 5000));
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(pumpUntil([&] { return link().returns == static_cast<uint32_t>(round); },
                              10000))
            << "round " << round;
    }
    server.kill();
    ASSERT_TRUE(pumpUntil([&] { return link().lost; }, 5000));
    EXPECT_NO_THROW(session.stop());
    EXPECT_NO_THROW(session.close());
    EXPECT_EQ(session.ring(), nullptr);
}

// Recording an application: while the server is gone the ring runs on silence, and once a
// server answers again the application's new streams are found and recorded.
TEST_F(CaptureOutageTest, AnApplicationIsFoundAgainAfterTheServerCameBack) {
    startOn("speakers.monitor");
    session.buffer()->SetApplication("Alpha");
    ScratchDir dir;
    auto heard = [&](double hz, size_t fromFrame) {
        const auto samples = leftChannel(reader.data, fromFrame);
        return amplitudeAt(samples, 0, samples.size(), hz) * samples.size() / kToneRate >
               kToneAmplitude * 0.3;
    };
    {
        Player alpha(dir, "Alpha", 440, 0.6);
        ASSERT_TRUE(pumpUntil([&] { return heard(440, 0); }, 10000));
    }
    server.kill();
    ASSERT_TRUE(pumpUntil([&] { return link().lost; }, 5000));
    const uint64_t during = session.buffer()->BytesCaptured();
    ASSERT_TRUE(pumpUntil([&] { return session.buffer()->BytesCaptured() > during; }, 5000));
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(pumpUntil([&] { return link().returns == 1u; }, 10000));
    const size_t back = reader.data.size() / 4;
    {
        // Beta plays too: the source (the monitor of the sink both play on) is not what is
        // recorded after the return either.
        Player beta(dir, "Beta", 880, 0.6);
        Player alpha(dir, "Alpha", 660, 0.6);
        EXPECT_TRUE(pumpUntil([&] { return heard(660, back); }, 10000));
        pumpUntil([&] { return beta.done(); }, 5000);
    }
    const auto after = leftChannel(reader.data, back);
    EXPECT_LT(amplitudeAt(after, 0, after.size(), 880),
              amplitudeAt(after, 0, after.size(), 660) / 100);
    EXPECT_FALSE(link().lost);
    EXPECT_EQ(session.buffer()->Application(), "Alpha");
}

// What the user reads when the server is lost, the device is gone or the format is refused:
// what failed, in words, with the server's own text where the server said something; once the
// server is back, the same call works again.
struct MessageCase {
    const char* name;
    // Brings the failure about and makes the call that fails.
    void (*fail)(PrivatePulse& server, CaptureSession& session, int line);
    const char* message;
    // Undoes what fail did to the server; null when nothing needs undoing.
    void (*restore)(PrivatePulse& server) = nullptr;
};

void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << c.name;
}

class CaptureMessageTest : public CaptureOutageTest,
                           public ::testing::WithParamInterface<MessageCase> {};

TEST_P(CaptureMessageTest, NamesWhatFailedInWordsWithTheServersText) {
    startOn("line");
    const SourceList& list = session.captureDeviceList();
    int line = -1;
    for (size_t i = 0; i < list.Count(); ++i)
        if (list[i].Source == std::optional<std::string>("line")) line = static_cast<int>(i);
    ASSERT_GE(line, 0);
    LogCapture log;
    try {
        GetParam().fail(server, session, line);
        FAIL() << "nothing failed";
    } catch (const SoundServerError& error) {
        EXPECT_STREQ(error.what(), GetParam().message);
    }
    // Back as it was: the device opens and a stream runs on it again.
    if (GetParam().restore) GetParam().restore(server);
    session.enumerateDevices();
    EXPECT_NO_THROW(startOn("line"));
    EXPECT_NE(session.ring(), nullptr);
    // The server's loss is logged once, however often it was asked for meanwhile, and so is
    // its return; nothing else is said of the server.
    const bool lost = std::string(GetParam().name) == "ServerLost";
    EXPECT_EQ(log.find("kestrova.soundserver", QtWarningMsg, "Lost the sound server").size(),
              lost ? 1u : 0u);
    EXPECT_EQ(
        log.find("kestrova.soundserver", QtInfoMsg, "Connected to the sound server again").size(),
        lost ? 1u : 0u);
    EXPECT_EQ(log.find("kestrova.soundserver", QtWarningMsg).size(), lost ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Capture, CaptureMessageTest,
    ::testing::Values(
        MessageCase{"ServerLost",
                    [](PrivatePulse& server, CaptureSession& session, int line) {
                        server.kill();
                        session.openDevice(line);
                    },
                    "Opening the recording device failed: no sound server is running "
                    "(Connection refused)",
                    [](PrivatePulse& server) { ASSERT_TRUE(server.start()); }},
        MessageCase{"DeviceGone",
                    [](PrivatePulse& server, CaptureSession& session, int line) {
                        std::string modules;
                        server.pactl("list short modules", &modules);
                        std::istringstream rows(modules);
                        for (std::string row; std::getline(rows, row);)
                            if (row.find("source_name=line") != std::string::npos)
                                server.pactl("unload-module " + row.substr(0, row.find('\t')));
                        session.openDevice(line);
                    },
                    "Opening the recording device \"line\" failed: the sound server has no "
                    "such device (No such entity)",
                    [](PrivatePulse& server) {
                        server.pactl("load-module module-pipe-source source_name=line file=" +
                                     server.fifoPath() + " format=s16le rate=44100 channels=2");
                    }},
        MessageCase{"FormatRefused",
                    [](PrivatePulse&, CaptureSession& session, int line) {
                        session.openDevice(line);
                        session.openStream(makeCaptureFormat(44100, 3));
                    },
                    "Opening the recording stream failed: the sound server does not take "
                    "this sample format"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
