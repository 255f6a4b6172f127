// PlaybackChannel on a fake back end: the test moves the play position and runs each tick itself,
// so the refill, position and end rules are checked byte by byte, with no timing involved.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstring>
#include <future>
#include <thread>

#include "fakeplayback.h"
#include "playback/audiofiledecoder.h"
#include "playback/playbackchannel.h"
#include "playback/playbackoutput.h"
#include "playback/soundbuffer.h"
#include "playbacktestutil.h"

using namespace playbacktest;

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kBytesPerSecond = kRate * 4;  // 16-bit stereo
constexpr uint32_t kBufferBytes = kBytesPerSecond * 4;
constexpr uint32_t kTickBytes = kBytesPerSecond * 400 / 1000;

int64_t frameAt(const std::vector<uint8_t>& ring, uint32_t offset) {
    int16_t sample[2];
    std::memcpy(sample, ring.data() + offset, 4);
    return countedFrame(sample[0], sample[1]);
}

class ChannelTest : public ::testing::Test {
protected:
    ChannelTest()
        : backend_(new FakeBackend),
          output(std::unique_ptr<PlaybackBackend>(backend_)),
          channel(output, PlaybackChannel::Options{false, [this] { return now; }}) {
        channel.OnEnd = [this] {
            ++ends;
            endThread = std::this_thread::get_id();
        };
    }

    // A counting 16-bit stereo WAV of `ms` milliseconds.
    std::string countingFile(int64_t ms, const std::string& name = "count.wav") {
        const std::string path = dir.file(name);
        writeWav(path, pcmFormat(kRate, 2, 16), countingFrames(size_t(ms * kRate / 1000), 2));
        return path;
    }

    FakeBufferState& buffer() { return *backend_->buffers.back(); }

    // Moves the cursor on by `bytes` (wrapping), lets 400 ms pass and ticks; then delivers
    // posted notices.
    void playOn(uint32_t bytes) {
        buffer().cursor = (buffer().cursor + bytes) % kBufferBytes;
        now += 400;
        channel.Tick();
        QCoreApplication::processEvents();
    }

    ScratchDir dir;
    FakeBackend* backend_;
    PlaybackOutput output;
    int64_t now = 1000000;
    PlaybackChannel channel;
    int ends = 0;
    std::thread::id endThread;
};

}  // namespace

TEST_F(ChannelTest, BufferHoldsFourSecondsWithTheNearEndAtFortyPercent) {
    struct Case {
        uint32_t rate;
        uint16_t channels;
        uint16_t bits;
        uint32_t size;
        uint32_t threshold;
    };
    // The high rates: four seconds of their stereo are more bytes than 32 bits count.
    for (const Case& c : {Case{44100, 2, 16, 705600, 282240}, Case{8000, 1, 8, 32000, 12800},
                          Case{22050, 1, 16, 176400, 70560}, Case{352800, 2, 16, 5644800, 2257920},
                          Case{384000, 2, 16, 6144000, 2457600}}) {
        SCOPED_TRACE(c.rate);
        const std::string path = dir.file("geometry.wav");
        writeWav(path, pcmFormat(c.rate, c.channels, c.bits), std::vector<uint8_t>(c.rate * 2, 1));
        channel.Open(path);
        channel.Play();
        EXPECT_EQ(channel.BufferSize(), c.size);
        EXPECT_EQ(channel.NearEndThreshold(), c.threshold);
        EXPECT_EQ(buffer().ring.size(), c.size);
        EXPECT_EQ(buffer().format.bitsPerSample, c.bits);
    }
}

// The first Play fills the whole buffer; each refill then writes exactly what was played since
// the previous one, wrapping at the buffer's end.
TEST_F(ChannelTest, RefillsWriteExactlyWhatWasPlayed) {
    channel.Open(countingFile(20000));
    channel.Play();
    ASSERT_TRUE(buffer().playing);
    EXPECT_EQ(frameAt(buffer().ring, 0), 0);
    EXPECT_EQ(frameAt(buffer().ring, kBufferBytes - 4), kRate * 4 - 1);

    playOn(100000);  // the first 25000 frames were played: they are replaced by what follows
    EXPECT_EQ(frameAt(buffer().ring, 0), kRate * 4);
    EXPECT_EQ(frameAt(buffer().ring, 100000 - 4), kRate * 4 + 24999);
    EXPECT_EQ(frameAt(buffer().ring, 100000), 25000) << "not yet played: untouched";

    playOn(kBufferBytes - 50000);  // round the end: cursor at 50000
    EXPECT_EQ(buffer().cursor, 50000u);
    EXPECT_EQ(frameAt(buffer().ring, 100000), kRate * 4 + 25000);
    EXPECT_EQ(frameAt(buffer().ring, kBufferBytes - 4), kRate * 8 - 1);
    EXPECT_EQ(frameAt(buffer().ring, 0), kRate * 8);
    EXPECT_EQ(frameAt(buffer().ring, 50000 - 4), kRate * 8 + 12499);
    EXPECT_EQ(frameAt(buffer().ring, 50000), kRate * 4 + 12500);
}

TEST_F(ChannelTest, NoRefillBeforeFourHundredMillisecondsHavePassed) {
    channel.Open(countingFile(20000));
    channel.Play();
    buffer().cursor = kTickBytes;
    now += 400;
    channel.Tick();
    const int writes = buffer().writes;
    buffer().cursor += kTickBytes;
    now += 399;
    channel.Tick();
    EXPECT_EQ(buffer().writes, writes);
    now += 1;
    channel.Tick();
    EXPECT_EQ(buffer().writes, writes + 1);
}

// Position comes from the range that was written where the cursor is, not from the decoder.
TEST_F(ChannelTest, PositionFollowsTheCursor) {
    channel.Open(countingFile(20000));
    EXPECT_EQ(channel.Position(), 0);
    channel.Play();
    EXPECT_EQ(channel.Position(), 0) << "the decoder is 4 s ahead; the cursor is at 0";
    playOn(kBytesPerSecond);
    EXPECT_EQ(channel.Position(), 1000);
    playOn(kBytesPerSecond * 3 + kBytesPerSecond / 2);  // 4.5 s: past the wrap
    EXPECT_EQ(channel.Position(), 4500);

    channel.Pause();
    EXPECT_EQ(channel.Position(), 4500);
    channel.Halt();
    EXPECT_EQ(channel.Position(), 0);
    channel.Seek(9000);
    EXPECT_EQ(channel.Position(), 9000);
    channel.Play();
    EXPECT_EQ(frameAt(buffer().ring, 0), kRate * 9) << "a full fill from the sought time";
    playOn(kBytesPerSecond / 4);
    EXPECT_EQ(channel.Position(), 9250);
}

// The end notice comes at the first tick after the cursor has passed the file's last byte:
// at most one tick of silence after it. A file shorter than a tick is only noticed when the
// cursor comes round again, about one buffer later.
struct EndCase {
    int64_t fileMs;
    int64_t minPastEndMs;  // played beyond the file when the notice comes
    int64_t maxPastEndMs;
};

class ChannelEnd : public ChannelTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ChannelEnd, NoticeComesAfterTheLastSample) {
    const EndCase c = GetParam();
    channel.Open(countingFile(c.fileMs));
    const int32_t length = channel.Length();
    EXPECT_NEAR(length, c.fileMs, 1);
    channel.Play();
    int64_t played = 0;
    while (ends == 0 && played < c.fileMs + 10000) {
        playOn(kTickBytes);
        played += 400;
        if (ends == 0 && played > c.fileMs) {
            // Trailing silence: the position stays at the file's end.
            EXPECT_EQ(channel.Position(), length);
        }
    }
    ASSERT_EQ(ends, 1);
    EXPECT_GT(played - c.fileMs, c.minPastEndMs);
    EXPECT_LE(played - c.fileMs, c.maxPastEndMs);
    EXPECT_EQ(channel.state(), PlaybackChannel::Stopped);
    EXPECT_FALSE(buffer().playing);
    EXPECT_EQ(channel.Position(), 0) << "back at the start";
    EXPECT_EQ(channel.FileName(), dir.file("count.wav")) << "the file stays open";
}

INSTANTIATE_TEST_SUITE_P(Files, ChannelEnd,
                         ::testing::Values(EndCase{1000, 0, 400}, EndCase{3000, 0, 400},
                                           EndCase{6100, 0, 400}, EndCase{9999, 0, 400},
                                           EndCase{200, 4000, 4400}));

TEST_F(ChannelTest, EndNoticeArrivesOnTheCreatingThread) {
    channel.Open(countingFile(500));
    channel.Play();
    std::thread refill([this] {
        for (int i = 0; i < 3; ++i) {
            buffer().cursor += kTickBytes;
            now += 400;
            channel.Tick();
        }
    });
    refill.join();
    EXPECT_EQ(ends, 0) << "posted, not called from the refill thread";
    QCoreApplication::processEvents();
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(endThread, std::this_thread::get_id());
}

// An end notice already posted is dropped when the channel is closed, restarted or its device
// closed before the notice is delivered.
TEST_F(ChannelTest, StaleEndNoticesAreDropped) {
    const std::function<void(PlaybackChannel&, PlaybackOutput&)> actions[] = {
        [](PlaybackChannel&, PlaybackOutput& o) { o.CloseDevice(); },
        [](PlaybackChannel& c, PlaybackOutput&) { c.Play(); },
        [](PlaybackChannel& c, PlaybackOutput&) { c.Open(""); },
        [](PlaybackChannel& c, PlaybackOutput&) { c.Seek(100); },
    };
    const std::string path = countingFile(500);
    for (const auto& action : actions) {
        channel.Open(path);
        channel.Play();
        for (int i = 0; i < 3; ++i) {
            buffer().cursor += kTickBytes;
            now += 400;
            channel.Tick();
        }
        action(channel, output);
        QCoreApplication::processEvents();
        EXPECT_EQ(ends, 0);
    }
}

TEST_F(ChannelTest, CloseDeviceReleasesTheBufferWithoutAnEndNotice) {
    channel.Open(countingFile(3000));
    channel.Play();
    playOn(kTickBytes);
    output.CloseDevice();
    EXPECT_FALSE(buffer().alive);
    EXPECT_FALSE(output.DeviceOpen());
    EXPECT_EQ(channel.state(), PlaybackChannel::Stopped);
    EXPECT_EQ(channel.BufferSize(), 0u);
    EXPECT_EQ(channel.Position(), 400) << "the file waits where listening stopped";
    for (int i = 0; i < 20; ++i) {
        now += 400;
        channel.Tick();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(ends, 0);
    // The next Play opens the device again and starts with a full fill.
    channel.Play();
    EXPECT_EQ(backend_->opens, 2);
    EXPECT_TRUE(buffer().alive);
    EXPECT_TRUE(buffer().playing);
    EXPECT_EQ(frameAt(buffer().ring, 0), kRate * 400 / 1000);
}

TEST_F(ChannelTest, ALostBufferStopsPlaybackSilently) {
    channel.Open(countingFile(3000));
    channel.Play();
    buffer().failWith = SoundError::ServerLost;
    EXPECT_NO_THROW(playOn(kTickBytes));
    EXPECT_FALSE(buffer().alive);
    EXPECT_EQ(channel.state(), PlaybackChannel::Stopped);
    EXPECT_EQ(ends, 0);
    // Any other failure is reported with the sound server's text.
    channel.Play();
    buffer().failWith = SoundError::InvalidCall;
    try {
        channel.Pause();
        FAIL() << "no exception";
    } catch (const SoundServerError& e) {
        EXPECT_EQ(e.kind(), SoundError::InvalidCall);
    }
}

struct BadOpen {
    const char* name;
    std::string (*make)(ScratchDir&);
    const char* message;
};

std::string sixChannels(ScratchDir& dir) {
    writeWav(dir.file("six.wav"), pcmFormat(44100, 6, 16), std::vector<uint8_t>(44100 * 12, 3));
    return dir.file("six.wav");
}
std::string headerOnly(ScratchDir& dir) {
    writeWav(dir.file("empty.wav"), pcmFormat(44100, 2, 16), {});
    return dir.file("empty.wav");
}
std::string noBytes(ScratchDir& dir) {
    writeBytes(dir.file("nothing.mp3"), {});
    return dir.file("nothing.mp3");
}
std::string textFile(ScratchDir& dir) {
    const std::string words = "Not a song at all, only words.\n";
    writeBytes(dir.file("words.mp3"), std::vector<uint8_t>(words.begin(), words.end()));
    return dir.file("words.mp3");
}

class ChannelBadOpen : public ChannelTest, public ::testing::WithParamInterface<BadOpen> {};

TEST_P(ChannelBadOpen, RefusesTheFileAndKeepsNone) {
    const BadOpen c = GetParam();
    channel.Open(countingFile(1000, "good.wav"));
    try {
        channel.Open(c.make(dir));
        FAIL() << "opened";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(channel.FileName(), "");
    EXPECT_EQ(channel.Length(), 0);
    try {
        channel.Play();
        FAIL() << "played";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "No file opened");
    }
    EXPECT_TRUE(backend_->buffers.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, ChannelBadOpen,
    ::testing::Values(BadOpen{"sixChannels", sixChannels, "Invalid number of channels."},
                      BadOpen{"headerOnly", headerOnly, "Audio file is empty."},
                      BadOpen{"noBytes", noBytes, "Audio file is empty."},
                      BadOpen{"text", textFile,
                              "Opening the file failed: Invalid data found when processing input"}),
    [](const ::testing::TestParamInfo<BadOpen>& param) { return std::string(param.param.name); });

TEST_F(ChannelTest, PauseMakesTheBufferAndResumesWhereItWas) {
    channel.Open(countingFile(10000));
    channel.Pause();
    ASSERT_EQ(backend_->buffers.size(), 1u);
    EXPECT_EQ(channel.state(), PlaybackChannel::Stopped);
    EXPECT_FALSE(buffer().playing);

    channel.Play();
    playOn(kTickBytes);
    channel.Pause();
    EXPECT_EQ(channel.state(), PlaybackChannel::Paused);
    const std::vector<uint8_t> before = buffer().ring;
    const int writes = buffer().writes;
    now += 5000;
    channel.Tick();  // a paused channel does not refill
    channel.Play();
    EXPECT_EQ(buffer().writes, writes) << "resuming needs no fill";
    EXPECT_TRUE(buffer().ring == before);
    EXPECT_EQ(channel.Position(), 400);
}

TEST_F(ChannelTest, SeekWhilePlayingStopsUntilTheNextPlay) {
    channel.Open(countingFile(20000));
    channel.Play();
    playOn(kTickBytes);
    channel.Seek(12000);
    EXPECT_EQ(channel.state(), PlaybackChannel::Stopped);
    EXPECT_FALSE(buffer().playing);
    EXPECT_EQ(buffer().cursor, 0u);
    EXPECT_EQ(channel.Position(), 12000);
    channel.Play();
    EXPECT_EQ(frameAt(buffer().ring, 0), kRate * 12);
    EXPECT_EQ(frameAt(buffer().ring, kBufferBytes - 4), kRate * 16 - 1);
}

// While the refill thread holds the lock for longer than 250 ms, calls give up: Position says
// 0 and Play does nothing.
TEST_F(ChannelTest, AnOperationGivesUpWhenTheLockStaysTaken) {
    channel.Open(countingFile(20000));
    channel.Play();
    channel.Pause();
    channel.Play();
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool first = true;
    buffer().onPlayPosition = [&] {
        if (!first) return;
        first = false;
        entered.set_value();
        released.wait();
    };
    buffer().cursor = kBytesPerSecond;
    now += 400;
    std::thread refill([this] { channel.Tick(); });
    entered.get_future().wait();
    EXPECT_EQ(channel.Position(), 0);
    channel.Pause();
    release.set_value();
    refill.join();
    EXPECT_EQ(channel.state(), PlaybackChannel::Playing) << "the Pause was dropped";
    EXPECT_EQ(channel.Position(), 1000);
}

TEST_F(ChannelTest, VolumeAndPanResetOnOpenAndReachEachNewBuffer) {
    const std::string path = countingFile(3000);
    channel.Open(path);
    channel.setVolume(-752);
    channel.setPan(300);
    channel.Play();
    EXPECT_EQ(buffer().volume, -752);
    EXPECT_EQ(buffer().pan, 300);
    channel.setVolume(-2000);
    EXPECT_EQ(buffer().volume, -2000);
    channel.Open(path);
    channel.Play();
    EXPECT_EQ(buffer().volume, 0);
    EXPECT_EQ(buffer().pan, 0);
}

TEST(PlaybackVolume, KnobPositionsGiveTheLogarithmicTaper) {
    struct Case {
        int32_t knob;
        int32_t volume;
    };
    for (const Case& c : {Case{0, -10000}, Case{32768, -752}, Case{65535, 0}, Case{1, -10000},
                          Case{7, -9247}, Case{100, -6990}, Case{40000, -536}}) {
        EXPECT_EQ(playbackVolumeForKnob(c.knob), c.volume) << c.knob;
    }
}

// The play position of a queue-fed back end: what was handed over less what is queued, in whole
// frames, never behind its last value (a refill would take a step back for a trip round the whole
// buffer and overwrite the coming seconds with the ones after them: a jump of a buffer's length
// in what is heard, and in Position).
TEST(PlayCursor, IsWhatWasHandedOverLessTheQueueAndNeverStepsBack) {
    struct Case {
        const char* what;
        uint64_t previous, written;
        int64_t queued;
        uint64_t heard;
    };
    const Case cases[] = {
        {"handed over less queued", 1000, 9000, 4000, 5000},
        {"rounded down to a frame", 1000, 9000, 3998, 5000},
        {"a frame behind the last value", 5004, 9000, 4000, 5004},
        {"a second behind the last value", 176400 + 5000, 9000, 4000, 176400 + 5000},
        {"queue not known just now", 5004, 9000, -1, 5004},
        {"all played (negative latency)", 5004, 9000, 0, 9000},
        {"queue longer than what was handed over", 0, 9000, 20000, 0},
        {"nothing handed over yet", 0, 0, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(heardBytes(c.previous, c.written, c.queued, 4), c.heard) << c.what;
}

TEST_F(ChannelTest, DeviceSelectionTakesEffectAtTheNextOpening) {
    ASSERT_EQ(output.DeviceCount(), 2);
    EXPECT_EQ(output.DeviceName(1), "Speakers");
    output.SelectDevice(output.DeviceCount());
    EXPECT_EQ(output.SelectedDevice(), 0);
    output.SelectDevice(-1);
    EXPECT_EQ(output.SelectedDevice(), 0);
    channel.Open(countingFile(1000));
    channel.Play();
    EXPECT_EQ(buffer().device, "");
    output.SelectDevice(1);
    output.CloseDevice();
    channel.Play();
    EXPECT_EQ(buffer().device, "speakers");
}

// The device list listed again while the program runs: the selected device stays selected by
// its identity; one that is gone stays where it was, shown as not present, until it returns.
// Lists are written as identifiers ("-" is the default device), a gone device as "name!".
TEST_F(ChannelTest, RefreshedDeviceListKeepsTheSelectedDeviceByItsIdentity) {
    struct Case {
        const char* what;
        std::vector<std::string> before;
        int selected;
        std::vector<std::string> now;  // what the service lists now; empty: no service
        std::vector<std::string> shown;
        int selectedAfter;
        bool changed;
    };
    const Case cases[] = {
        {"a device added after the selected one", {"-", "a", "b"}, 1, {"-", "a", "b", "c"},
         {"-", "a", "b", "c"}, 1, true},
        {"a device before the selected one removed", {"-", "a", "b"}, 2, {"-", "b"}, {"-", "b"},
         1, true},
        {"the selected device removed", {"-", "a", "b"}, 1, {"-", "b"}, {"-", "a!", "b"}, 1,
         true},
        {"the selected last device removed", {"-", "a", "b"}, 2, {"-", "a"}, {"-", "a", "b!"}, 2,
         true},
        {"the default device selected, a device removed", {"-", "a"}, 0, {"-"}, {"-"}, 0, true},
        {"the same devices again", {"-", "a"}, 1, {"-", "a"}, {"-", "a"}, 1, false},
        {"no service answers", {"-", "a"}, 1, {}, {"-", "a"}, 1, false},
    };
    auto devicesOf = [](const std::vector<std::string>& ids) {
        std::vector<PlaybackDevice> devices;
        for (const std::string& id : ids)
            devices.push_back({"Device " + id, id == "-" ? "" : id});
        return devices;
    };
    auto shownOf = [](const PlaybackOutput& out) {
        std::vector<std::string> ids;
        for (int i = 0; i < out.DeviceCount(); ++i) {
            const std::string id = out.DeviceIdentifier(i);
            ids.push_back((id.empty() ? "-" : id) + (out.DevicePresent(i) ? "" : "!"));
        }
        return ids;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* fake = new FakeBackend;
        fake->devices = devicesOf(c.before);
        PlaybackOutput out{std::unique_ptr<PlaybackBackend>(fake)};
        out.SelectDevice(c.selected);
        fake->devices = devicesOf(c.now);
        EXPECT_EQ(out.RefreshDevices(), c.changed);
        EXPECT_EQ(shownOf(out), c.shown);
        EXPECT_EQ(out.SelectedDevice(), c.selectedAfter);
    }
}

// A selected device that is gone plays nothing in its place; back again, it plays.
TEST_F(ChannelTest, GoneDeviceIsNotReplacedAndPlaysAgainOnceBack) {
    output.SelectDevice(1);
    backend_->devices = {{"Default output", ""}};
    ASSERT_TRUE(output.RefreshDevices());
    ASSERT_FALSE(output.DevicePresent(1));
    EXPECT_EQ(output.DeviceName(1), "Speakers");
    channel.Open(countingFile(1000));
    EXPECT_THROW(channel.Play(), SoundServerError);
    EXPECT_TRUE(backend_->buffers.empty());

    backend_->devices = {{"Default output", ""}, {"Headset", "headset"}, {"Speakers", "speakers"}};
    ASSERT_TRUE(output.RefreshDevices());
    EXPECT_EQ(output.SelectedDevice(), 2);
    EXPECT_TRUE(output.DevicePresent(2));
    channel.Play();
    EXPECT_EQ(buffer().device, "speakers");
}

TEST_F(ChannelTest, EightBitSilenceIsTheMidValue) {
    const std::string path = dir.file("eight.wav");
    writeWav(path, pcmFormat(8000, 1, 8), std::vector<uint8_t>(4000, 200));
    channel.Open(path);
    channel.Play();
    EXPECT_EQ(buffer().ring[3999], 200);
    EXPECT_EQ(buffer().ring[4000], 128);
    EXPECT_EQ(buffer().ring.back(), 128);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
