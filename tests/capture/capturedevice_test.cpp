// The capture layer against the private sound server that scripts/test starts: a pipe source
// "line" that delivers exactly what is written into its FIFO, and the idle monitor
// "speakers.monitor".

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>

#include "capture/capturesession.h"
#include "common/messageboxes.h"
#include "ringreader.h"
#include "settings/settings.h"
#include "soundserver/soundservererror.h"
#include "testservers.h"

namespace {

class RecordingMessageBoxes : public MessageBoxes {
public:
    void showMessage(const std::string& text, const std::string&, MessageIcon) override {
        shown.push_back(text);
    }
    bool askYesNo(const std::string&, const std::string&, MessageIcon) override { return false; }
    std::vector<std::string> shown;
};

// Writes into the line's FIFO from another thread, so that the main thread keeps serving
// notifications while the write blocks.
class LineFeeder {
public:
    explicit LineFeeder(std::vector<uint8_t> bytes)
        : thread_([bytes = std::move(bytes)] { testservers::writeToLine(bytes); }) {}
    ~LineFeeder() { thread_.join(); }

private:
    std::thread thread_;
};

class CaptureDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TEST_SERVERS();
        session.enumerateDevices();
        reader.attach(session);
    }

    int indexOf(const std::string& source) const {
        const SourceList& list = session.captureDeviceList();
        for (size_t i = 0; i < list.Count(); ++i)
            if (list[i].Source == source) return static_cast<int>(i);
        ADD_FAILURE() << "no source " << source;
        return 0;
    }

    // Opens source and starts a ring in the given format.
    void startOn(const std::string& source, uint32_t rate, uint16_t channels) {
        session.openDevice(indexOf(source));
        session.openStream(makeCaptureFormat(rate, channels));
        session.start();
    }

    // Stops the ring and waits for every notification already signalled to be handled.
    void stopAndSettle() {
        session.stop();
        const uint64_t crossings = session.buffer()->BytesCaptured() / reader.layout.blockSize;
        pumpUntil([&] { return static_cast<uint64_t>(reader.calls) >= crossings; }, 10000);
        pumpFor(100);
    }

    Settings settings;
    const Config& config = settings.record();
    RecordingMessageBoxes boxes;
    CaptureSession session{settings, boxes};
    RingReader reader;
};

TEST_F(CaptureDeviceTest, EnumerationListsDefaultFirstThenEverySource) {
    const SourceList& all = session.enumeratedCaptureDevices();
    ASSERT_GE(all.Count(), 3u);
    EXPECT_FALSE(all[0].Source.has_value());
    auto find = [&](const std::string& name) {
        return std::find_if(all.begin(), all.end(),
                            [&](const SourceEntry& d) { return d.Source == name; });
    };
    const auto line = find("line");
    const auto monitor = find("speakers.monitor");
    ASSERT_NE(line, all.end());
    ASSERT_NE(monitor, all.end());
    EXPECT_EQ(line->Description, "Line");
    EXPECT_FALSE(line->Module.empty());

    const SourceList& list = session.captureDeviceList();
    ASSERT_EQ(list.Count(), all.Count() - 1);
    for (size_t i = 0; i < list.Count(); ++i) EXPECT_EQ(list[i].Source, all[i + 1].Source);
}

TEST_F(CaptureDeviceTest, PatternComesOutByteForByteAcrossWrapsOnePerNotification) {
    startOn("line", 44100, 2);
    ASSERT_EQ(reader.layout.ringSize, 352768u);
    // Three and a half laps of the ring.
    const auto pattern = testservers::pattern(352768 * 7 / 2 / 4, 2, 11);
    {
        LineFeeder feeder(pattern);
        ASSERT_TRUE(pumpUntil([&] { return reader.afterLeadingSilence().size() >= pattern.size(); },
                              20000));
    }
    stopAndSettle();

    const auto got = reader.afterLeadingSilence();
    ASSERT_GE(got.size(), pattern.size());
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), got.begin()));
    EXPECT_EQ(static_cast<uint64_t>(reader.calls),
              session.buffer()->BytesCaptured() / reader.layout.blockSize);
    EXPECT_FALSE(reader.offMainThread);
    EXPECT_FALSE(reader.overlapped);
    EXPECT_EQ(session.bytesLost(), 0u);
}

TEST_F(CaptureDeviceTest, BurstWhileTheMainThreadIsSlowLosesNothing) {
    startOn("line", 44100, 2);
    reader.afterRead = [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); };
    const auto burst = testservers::pattern(44100 * 5, 2, 5);  // 5 s, written at once
    {
        LineFeeder feeder(burst);
        ASSERT_TRUE(
            pumpUntil([&] { return reader.afterLeadingSilence().size() >= burst.size(); }, 60000));
    }
    const auto got = reader.afterLeadingSilence();
    EXPECT_TRUE(std::equal(burst.begin(), burst.end(), got.begin()));
    EXPECT_EQ(session.bytesLost(), 0u);
}

// A handler that runs a nested event loop (a message box, a dialog) is not entered again while
// that loop runs: the blocks that arrive meanwhile are handled after it returns, in order, each
// once.
TEST_F(CaptureDeviceTest, AHandlerInANestedLoopIsNotEnteredAgainAndItsBlocksFollowInOrder) {
    startOn("line", 44100, 2);
    int nested = 0;
    reader.afterRead = [&] {
        if (nested >= 3) return;
        ++nested;
        QEventLoop modal;
        QTimer::singleShot(300, &modal, &QEventLoop::quit);
        modal.exec();
    };
    const auto pattern = testservers::pattern(44100 * 3, 2, 6);
    {
        LineFeeder feeder(pattern);
        ASSERT_TRUE(pumpUntil([&] { return reader.afterLeadingSilence().size() >= pattern.size(); },
                              30000));
    }
    stopAndSettle();
    EXPECT_EQ(nested, 3);
    EXPECT_FALSE(reader.overlapped);
    const auto got = reader.afterLeadingSilence();
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), got.begin()));
    EXPECT_EQ(static_cast<uint64_t>(reader.calls),
              session.buffer()->BytesCaptured() / reader.layout.blockSize);
    EXPECT_EQ(session.bytesLost(), 0u);
}

TEST_F(CaptureDeviceTest, IdleMonitorGivesSilenceAtTheRealTimeRate) {
    // The feed's clock runs from inside startOn to inside stop: at least the 3 s pumped in
    // between, at most the time the test measures around both calls. The silence it fed must
    // lie between the two, however the threads were scheduled: a stop accounts an idle
    // source's time up to the stop.
    const auto outerStart = std::chrono::steady_clock::now();
    startOn("speakers.monitor", 44100, 2);
    const auto innerStart = std::chrono::steady_clock::now();
    pumpFor(3000);
    const auto innerEnd = std::chrono::steady_clock::now();
    session.stop();
    const auto outerEnd = std::chrono::steady_clock::now();
    const auto frames = [](auto from, auto to) {
        return static_cast<double>(std::chrono::duration<double>(to - from).count() * 44100);
    };
    const double captured = static_cast<double>(session.buffer()->BytesCaptured() / 4);
    EXPECT_GE(captured, std::floor(frames(innerStart, innerEnd)) - 1);
    // The monitor's first data may cover a moment before the start.
    EXPECT_LE(captured, std::ceil(frames(outerStart, outerEnd)) + reader.layout.blockSize / 4);
    EXPECT_EQ(session.bytesLost(), 0u);
    pumpFor(100);
    ASSERT_FALSE(reader.data.empty());
    EXPECT_TRUE(
        std::all_of(reader.data.begin(), reader.data.end(), [](uint8_t b) { return b == 0; }));
}

// A second run on the idle monitor, stopped before any gap is noticed: the stop fills that run's
// own time, not the time since the first run's gap began. PipeWire keeps what the monitor had
// queued at the first stop (which that stop already counted as silence, about one fragment) and
// delivers it when the stream runs again; PulseAudio does not.
TEST_F(CaptureDeviceTest, IdleMonitorStartedAgainFillsOnlyItsOwnRun) {
    startOn("speakers.monitor", 44100, 2);
    pumpFor(1500);
    session.stop();
    pumpFor(100);
    const uint64_t before = session.buffer()->BytesCaptured();
    const auto outerStart = std::chrono::steady_clock::now();
    session.start();
    pumpFor(300);
    session.stop();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - outerStart).count();
    const double captured = static_cast<double>((session.buffer()->BytesCaptured() - before) / 4);
    const int blocks = testservers::soundServer() == "pipewire" ? 2 : 1;
    EXPECT_LE(captured, std::ceil(seconds * 44100) + blocks * reader.layout.blockSize / 4);
}

TEST_F(CaptureDeviceTest, StalledMainThreadLosesOnlyBeyondTheBacklogAndCountsIt) {
    startOn("line", 44100, 2);
    // 14 s written at once while the main thread serves nothing: the ring holds 2 s, the
    // server's queue 10 s, so about 2 s must go, oldest first after the ring, and be counted.
    const auto pattern = testservers::pattern(44100 * 14, 2, 21);
    { LineFeeder feeder(pattern); }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const uint64_t lost = session.bytesLost();
    EXPECT_GT(lost, 0u);
    EXPECT_EQ(lost % 4, 0u);

    const size_t expected = pattern.size() - static_cast<size_t>(lost);
    ASSERT_TRUE(pumpUntil([&] { return reader.afterLeadingSilence().size() >= expected; }, 60000));
    auto got = reader.afterLeadingSilence();
    got.resize(expected);
    // What arrived is the pattern with one stretch cut out: its head up to the cut, then its
    // tail; nothing else was dropped or altered.
    const auto cut = std::mismatch(got.begin(), got.end(), pattern.begin()).first - got.begin();
    const size_t leadingSilence = reader.data.size() - reader.afterLeadingSilence().size();
    EXPECT_GE(static_cast<size_t>(cut) + leadingSilence + 4, reader.layout.ringSize);
    EXPECT_TRUE(std::equal(got.begin() + cut, got.end(), pattern.begin() + cut + lost));
}

TEST_F(CaptureDeviceTest, WithoutABlockHandlerTheRingRunsFree) {
    session.setBlockHandler(nullptr);
    startOn("line", 44100, 2);
    { LineFeeder feeder(testservers::pattern(44100 * 4, 2, 2)); }
    ASSERT_TRUE(
        pumpUntil([&] { return session.buffer()->BytesCaptured() >= 44100u * 4 * 4; }, 20000));
    EXPECT_EQ(session.bytesLost(), 0u);
    EXPECT_EQ(reader.calls, 0);
}

TEST_F(CaptureDeviceTest, StoppedRingStandsStill) {
    startOn("speakers.monitor", 44100, 2);
    pumpFor(800);
    session.stop();
    pumpFor(100);
    const uint64_t atStop = session.buffer()->BytesCaptured();
    EXPECT_GT(atStop, 0u);
    pumpFor(800);
    EXPECT_EQ(session.buffer()->BytesCaptured(), atStop);
}

TEST_F(CaptureDeviceTest, HandlerMayRebuildTheRingItIsCalledFrom) {
    startOn("line", 44100, 2);
    bool rebuilt = false;
    session.setBlockHandler([&] {
        if (!rebuilt) {
            rebuilt = true;
            session.reconfig(44100, 2);  // frees the ring whose notification is running
        }
        reader.onBlock();
    });
    { LineFeeder feeder(testservers::pattern(44100, 2, 4)); }
    ASSERT_TRUE(pumpUntil([&] { return rebuilt; }, 10000));

    // What is left of the first feed keeps arriving after the rebuild: let it pass, so the
    // second feed starts after silence.
    reader.data.clear();
    const auto quietFor = [&](size_t bytes) {
        const auto& d = reader.data;
        return d.size() >= bytes &&
               std::all_of(d.end() - bytes, d.end(), [](uint8_t b) { return b == 0; });
    };
    ASSERT_TRUE(pumpUntil([&] { return quietFor(44100); }, 20000));
    reader.data.clear();
    const auto pattern = testservers::pattern(44100, 2, 8);
    {
        LineFeeder feeder(pattern);
        ASSERT_TRUE(pumpUntil([&] { return reader.afterLeadingSilence().size() >= pattern.size(); },
                              20000));
    }
    const auto got = reader.afterLeadingSilence();
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), got.begin()));
}

TEST_F(CaptureDeviceTest, NotificationsAreServedInsideANestedEventLoop) {
    startOn("speakers.monitor", 44100, 2);
    pumpFor(100);
    const int before = reader.calls;
    // What a modal dialog does: a nested loop on the main thread.
    QEventLoop modal;
    QTimer::singleShot(1500, &modal, &QEventLoop::quit);
    modal.exec();
    EXPECT_GT(reader.calls, before + 4);
    EXPECT_FALSE(reader.offMainThread);
}

TEST_F(CaptureDeviceTest, ReconfigDeliversTheNewFormat) {
    startOn("line", 44100, 2);
    const int rebuildsBefore = reader.rebuilds;
    session.reconfig(22050, 1);
    EXPECT_EQ(session.captureFormat().sampleRate, 22050u);
    EXPECT_EQ(session.captureFormat().channels, 1u);
    EXPECT_EQ(reader.layout.blockSize, 5512u);
    EXPECT_EQ(reader.layout.ringSize, 88192u);
    EXPECT_GT(reader.rebuilds, rebuildsBefore);
    ASSERT_EQ(reader.ring, session.ring());
    ASSERT_NE(reader.ring, nullptr);

    // One second of 1 kHz at the pipe's 44100 Hz stereo; the server converts it.
    const auto tone = testservers::sine(1000, 1.0, 44100, 2, 12000);
    {
        LineFeeder feeder(tone);
        ASSERT_TRUE(
            pumpUntil([&] { return reader.afterLeadingSilence().size() >= 22050 * 2; }, 20000));
    }
    const auto got = reader.afterLeadingSilence();
    // Count sign changes over 0.5 s taken from the middle of the tone: 1 kHz read as 22050 Hz
    // mono changes sign 1000 times; read in any other layout it would not.
    const size_t from = 2205, count = 11025;
    int changes = 0;
    auto sample = [&](size_t i) {
        return static_cast<int16_t>(got[2 * i] | (got[2 * i + 1] << 8));
    };
    for (size_t i = from + 1; i < from + count; ++i)
        if ((sample(i - 1) < 0) != (sample(i) < 0)) ++changes;
    EXPECT_NEAR(changes, 1000, 20);
}

TEST_F(CaptureDeviceTest, RefusedReconfigLeavesNoRingAndTheNextOneWorks) {
    startOn("line", 44100, 2);
    try {
        session.reconfig(44100, 3);
        FAIL() << "three channels accepted";
    } catch (const SoundServerError& error) {
        EXPECT_EQ(error.kind(), SoundError::FormatRefused);
    }
    EXPECT_EQ(session.ring(), nullptr);
    EXPECT_EQ(reader.ring, nullptr);

    session.reconfig(48000, 2);
    ASSERT_NE(session.ring(), nullptr);
    EXPECT_EQ(reader.ring, session.ring());
    EXPECT_EQ(reader.layout.ringSize, 384000u);
    EXPECT_TRUE(session.buffer()->Capturing());
}

// A block processing that throws on every block: the first error is shown once, from the event
// loop, and the notifications keep coming.
TEST_F(CaptureDeviceTest, HandlerErrorIsShownOnceAndCaptureGoesOn) {
    startOn("line", 44100, 2);
    int calls = 0;
    session.setBlockHandler([&] {
        ++calls;
        throw std::runtime_error("block processing failed");
    });
    {
        LineFeeder feeder(testservers::pattern(44100, 2, 3));
        pumpUntil([&] { return calls > 3 && !boxes.shown.empty(); }, 10000);
    }
    EXPECT_GT(calls, 3);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0], "block processing failed");
    EXPECT_TRUE(session.buffer()->Capturing());
}

TEST_F(CaptureDeviceTest, CardselectMovesTheRingToAnotherSource) {
    session.setCaptureFormat(makeCaptureFormat(44100, 2));
    session.cardselect(indexOf("speakers.monitor"));
    EXPECT_EQ(config.cardIndex, indexOf("speakers.monitor"));
    session.cardselect(indexOf("line"));
    EXPECT_EQ(config.cardIndex, indexOf("line"));
    EXPECT_TRUE(boxes.shown.empty());
    ASSERT_NE(session.ring(), nullptr);
    EXPECT_EQ(reader.ring, session.ring());

    const auto pattern = testservers::pattern(44100, 2, 9);
    {
        LineFeeder feeder(pattern);
        ASSERT_TRUE(pumpUntil([&] { return reader.afterLeadingSilence().size() >= pattern.size(); },
                              20000));
    }
    const auto got = reader.afterLeadingSilence();
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), got.begin()));
}

// A device switch runs no event loop of its own: what waits in the queue (a second change, a
// close) runs after the switch, not underneath it, and two switches in a row both work. The
// blocks the old ring held are handled in the switch itself.
TEST_F(CaptureDeviceTest, CardselectRunsNoEventLoopOfItsOwn) {
    session.setCaptureFormat(makeCaptureFormat(44100, 2));
    session.cardselect(indexOf("line"));
    const auto pattern = testservers::pattern(44100, 2, 11);
    LineFeeder feeder(pattern);
    ASSERT_TRUE(pumpUntil([&] { return reader.calls > 0; }, 20000));

    bool queuedRan = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { queuedRan = true; }, Qt::QueuedConnection);
    session.cardselect(indexOf("speakers.monitor"));
    EXPECT_FALSE(queuedRan) << "the switch ran the event loop";
    session.cardselect(indexOf("line"));
    EXPECT_FALSE(queuedRan);
    EXPECT_EQ(config.cardIndex, indexOf("line"));
    EXPECT_TRUE(boxes.shown.empty());
    ASSERT_NE(session.ring(), nullptr);
    EXPECT_TRUE(pumpUntil([&] { return queuedRan; }, 5000));
}

TEST_F(CaptureDeviceTest, UnknownSourceIsNoSuchDeviceAndNamed) {
    try {
        CaptureDevice device(std::string("no-such-source"));
        FAIL() << "opened a source that does not exist";
    } catch (const SoundServerError& error) {
        EXPECT_EQ(error.kind(), SoundError::NoSuchDevice);
        EXPECT_STREQ(error.what(),
                     "Opening the recording device \"no-such-source\" failed: the sound "
                     "server has no such device (No such entity)");
    }
}

TEST_F(CaptureDeviceTest, CardselectOutsideTheListRaises) {
    const int count = static_cast<int>(session.captureDeviceList().Count());
    try {
        session.cardselect(count);
        FAIL() << "selected a device beyond the list";
    } catch (const SoundServerError& error) {
        EXPECT_EQ(error.kind(), SoundError::NoSuchDevice);
    }
    EXPECT_EQ(session.ring(), nullptr);
}

struct BadBuffer {
    const char* name;
    WaveFormat format;
    uint32_t bytes;
    SoundError kind;
};

void PrintTo(const BadBuffer& c, std::ostream* os) {
    *os << c.name;
}

class CaptureBadBufferTest : public ::testing::TestWithParam<BadBuffer> {};

WaveFormat withBits(uint16_t bits) {
    WaveFormat format = makeCaptureFormat(44100, 2);
    format.bitsPerSample = bits;
    return format;
}

INSTANTIATE_TEST_SUITE_P(
    Capture, CaptureBadBufferTest,
    ::testing::Values(
        BadBuffer{"EightBit", withBits(8), 4096, SoundError::FormatRefused},
        BadBuffer{"ThreeChannels", makeCaptureFormat(44100, 3), 6000, SoundError::FormatRefused},
        BadBuffer{"ZeroRate", makeCaptureFormat(0, 2), 4096, SoundError::FormatRefused},
        BadBuffer{"PartialFrame", makeCaptureFormat(44100, 2), 4098, SoundError::InvalidArgument},
        BadBuffer{"Empty", makeCaptureFormat(44100, 2), 0, SoundError::InvalidArgument}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_P(CaptureBadBufferTest, IsRefusedWithItsKind) {
    REQUIRE_TEST_SERVERS();
    CaptureDevice device(std::nullopt);
    try {
        CaptureStream buffer(device, GetParam().format, GetParam().bytes);
        FAIL() << "created a buffer it should refuse";
    } catch (const SoundServerError& error) {
        EXPECT_EQ(error.kind(), GetParam().kind);
    }
}

TEST_F(CaptureDeviceTest, SixtyThreePositionsAreAccepted) {
    startOn("line", 44100, 2);
    std::vector<uint32_t> offsets(63);
    for (size_t i = 0; i < offsets.size(); ++i) offsets[i] = static_cast<uint32_t>(i * 5000);
    EXPECT_NO_THROW(session.buffer()->setNotificationPositions(63, offsets.data()));
}

}  // namespace
