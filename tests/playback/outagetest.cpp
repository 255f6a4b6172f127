// The sound-server playback back end when its server goes away under a playing buffer: a server
// of the test's own is killed during playback. Every call on the buffer then says the buffer is
// lost, freeing it does not abort the process, and once a server is back a new buffer plays.
//
// Threads: the test's thread only (libpulse's callbacks run on the connection's mainloop thread).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

#include "soundserver/soundservererror.h"
#include "playback/soundbuffer.h"
#include "privatepulse.h"
#include "testservers.h"

namespace {

TEST(PlaybackOutage, AKilledServerLosesTheBufferWithoutAbortingAndANewOnePlaysAfterItsReturn) {
    REQUIRE_TEST_SERVERS();
    PrivatePulse server;
    ASSERT_TRUE(server.start());
    auto backend = makePulsePlaybackBackend();
    const WaveFormat format = makeCaptureFormat(44100, 2);
    const uint32_t bytes = 44100 * 4;
    const std::vector<uint8_t> tone = testservers::sine(440, 1.0, 44100, 2, 8000);

    auto buffer = backend->CreateBuffer("speakers", format, bytes, 0, 0);
    ASSERT_EQ(buffer->Write(0, tone.data(), bytes), SoundError::None);
    ASSERT_EQ(buffer->Play(), SoundError::None);
    QThread::msleep(300);

    server.kill();
    // The stream fails on the connection's thread as the server goes; from then on every call
    // reports the buffer lost, none touches the failed stream.
    uint32_t cursor = 0;
    for (int i = 0; i < 100 && !streamLost(buffer->playPosition(&cursor)); ++i) QThread::msleep(20);
    EXPECT_EQ(buffer->playPosition(&cursor), SoundError::ServerLost);
    EXPECT_EQ(buffer->setVolume(-1000), SoundError::ServerLost);
    EXPECT_EQ(buffer->Stop(), SoundError::ServerLost);
    EXPECT_EQ(buffer->Write(0, tone.data(), 4), SoundError::ServerLost);
    buffer.reset();  // frees a stream whose server is gone

    ASSERT_TRUE(server.start());
    const auto devices = backend->Enumerate();
    EXPECT_TRUE(std::any_of(devices.begin(), devices.end(),
                            [](const PlaybackDevice& d) { return d.identifier == "speakers"; }));
    auto again = backend->CreateBuffer("speakers", format, bytes, 0, 0);
    ASSERT_EQ(again->Write(0, tone.data(), bytes), SoundError::None);
    EXPECT_EQ(again->Play(), SoundError::None);
    std::string inputs;
    server.pactl("list short sink-inputs", &inputs);
    EXPECT_NE(inputs.find("s16le 2ch 44100Hz"), std::string::npos) << inputs;
    EXPECT_EQ(again->Stop(), SoundError::None);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
