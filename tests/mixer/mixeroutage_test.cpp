// The sound-server mixer across an outage of its server: a sound server of the test's own is
// killed and started again while capture runs. The capture stream comes back with a new index
// on the new server, and the mixer's own connection has failed with the old one; choosing a
// line and setting the level afterwards must reach the new stream and the new server.
//
// Threads: the test's main thread owns the session and the mixer and processes their events.

#include <gtest/gtest.h>

#include <string>

#include "capture/capturesession.h"
#include "fakepage.h"
#include "mixer/pulsesourcebackend.h"
#include "mixer/recordingsource.h"
#include "privatepulse.h"
#include "ringreader.h"
#include "settings/settings.h"
#include "testservers.h"

namespace {

class MixerOutageTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TEST_SERVERS();
        ASSERT_TRUE(server.start());
        session.enumerateDevices();
        reader.attach(session);
        auto made = std::make_unique<PulseSourceBackend>();
        made->setCaptureStream([this] {
            return session.buffer() ? session.buffer()->SourceOutputIndex() : UINT32_MAX;
        });
        made->setCaptureTarget([this](const std::string& name) {
            if (session.buffer()) session.buffer()->SetSourceName(name);
        });
        sources = std::make_unique<SourceModel>(std::move(made));
        source = std::make_unique<RecordingSource>(*sources, page, settings, boxes);
    }

    void TearDown() override {
        source.reset();
        sources.reset();
        session.close();
    }

    int indexOf(const std::string& name) const {
        const SourceList& list = session.captureDeviceList();
        for (size_t i = 0; i < list.Count(); ++i)
            if (list[i].Source == name) return static_cast<int>(i);
        ADD_FAILURE() << "no source " << name;
        return 0;
    }

    void capture(const std::string& name) {
        settings.edit(SettingsPart::All, [&](Config& r) { r.cardIndex = indexOf(name); });
        session.openDevice(config.cardIndex);
        session.openStream(makeCaptureFormat(44100, 2));
        session.start();
    }

    CaptureStream::ServerLink link() const { return session.buffer()->Link(); }

    // The source our capture stream records from, as the server reports it.
    std::string sourceOfOurStream() const {
        return server.sourceOfOutput(session.buffer()->SourceOutputIndex());
    }

    std::string volumeOf(const std::string& name) const {
        std::string out;
        server.pactl("get-source-volume " + name, &out);
        return out;
    }

    PrivatePulse server;
    Settings settings;
    const Config& config = settings.record();
    RecordingBoxes boxes;
    FakePage page;
    CaptureSession session{settings, boxes};
    RingReader reader;
    std::unique_ptr<SourceModel> sources;
    std::unique_ptr<RecordingSource> source;
};

TEST_F(MixerOutageTest, ALineChosenAfterTheServerReturnedMovesTheReturnedStream) {
    // A ring on the monitor first, then the one under test on the pipe: on this server our
    // stream is not the first one, while on the restarted server it is, so its index changes.
    capture("speakers.monitor");
    capture("line");
    source->createPage();
    settings.edit(SettingsPart::All, [&](Config& r) { r.mixerLine = 0; });
    source->selectStoredLine();
    ASSERT_EQ(sourceOfOurStream(), "line");
    const uint32_t before = session.buffer()->SourceOutputIndex();

    server.kill();
    ASSERT_TRUE(pumpUntil([&] { return link().lost; }, 5000));
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(pumpUntil([&] { return link().returns == 1; }, 10000));
    ASSERT_NE(session.buffer()->SourceOutputIndex(), before)
        << "the restarted server gave the stream its old index; the test shows nothing";
    ASSERT_EQ(sourceOfOurStream(), "line");

    // "Stereo Mix": the stream is opened again on the speakers' monitor.
    page.setLineIndex(1);
    source->lineboxSelected();
    EXPECT_EQ(config.mixerLine, 1);
    EXPECT_TRUE(pumpUntil([&] { return sourceOfOurStream() == "speakers.monitor"; }, 5000))
        << sourceOfOurStream();

    // The knob sets the level of the source now feeding the stream, on the new server.
    source->volumemainChange(16384, 1);
    const std::string quarter = std::to_string(PulseSourceBackend::volumeForLevel(16384));
    EXPECT_NE(volumeOf("speakers.monitor").find(quarter + " /"), std::string::npos)
        << volumeOf("speakers.monitor");
    EXPECT_EQ(volumeOf("line").find(quarter + " /"), std::string::npos) << volumeOf("line");
    EXPECT_TRUE(boxes.shown.empty());
}

// Nothing asks the mixer anything after the restart: its connection comes back by itself, is
// told as a change of both the lines and the levels (the new server's devices are to be read
// again), and follows the new server's changes.
TEST_F(MixerOutageTest, ARestartedServerIsToldWithoutBeingAskedAndFollowedAgain) {
    capture("line");
    source->createPage();
    int linesChanged = 0;
    int levelsChanged = 0;
    sources->onLinesChanged = [&] { ++linesChanged; };
    sources->onLevelsChanged = [&] { ++levelsChanged; };

    server.kill();
    ASSERT_TRUE(pumpUntil([&] { return link().lost; }, 5000));
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(pumpUntil([&] { return linesChanged > 0 && levelsChanged > 0; }, 10000))
        << linesChanged << " line changes, " << levelsChanged << " level changes";

    linesChanged = 0;
    ASSERT_EQ(server.pactl("load-module module-null-sink sink_name=phones"), 0);
    EXPECT_TRUE(pumpUntil([&] { return linesChanged > 0; }, 5000))
        << "a sink loaded on the new server is not told";
}

}  // namespace
