// The recording core with the program's own writers (codecTableWriters, real LAME and FFmpeg)
// and a scripted ring: how a writer's creation and write failures reach the user.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "core/blockprocessor.h"
#include "core/recordingcontroller.h"
#include "coredoubles.h"
#include "settings/settings.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMp3 = 0;
constexpr int kWma = 1;

class CoreWriters : public ::testing::Test {
protected:
    static constexpr uint32_t kBlock = 17640;  // 0.1 s at 44100 Hz stereo

    CoreWriters() {
        folder = fs::temp_directory_path() /
                 ("kestrova-corewriters-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        settings.edit(SettingsPart::All, [&](Config& r) {
            r.archiveDir = folder.string();
            r.pathDir = folder.string() + "/";
            r.autoNameEnabled = true;
            r.autoNameExpression = "take";
        });
        processor.resetRing(&ring, layout);
    }
    ~CoreWriters() override { fs::remove_all(folder); }

    void feedBlocks(int count) {
        for (int i = 0; i < count; ++i) {
            ring.feed(countingBytes(kBlock, static_cast<uint32_t>(i) * kBlock));
            processor.event();
        }
    }

    size_t filesInFolder() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
    }

    fs::path folder;
    Settings settings;
    const Config& config = settings.record();
    WaveFormat format = makeCaptureFormat(44100, 2);
    RingLayout layout{kBlock, kBlock* kRingBlocks, {}};
    FakeView view;
    FakeMessages messages;
    FakeClock clock;
    ScriptedRing ring{layout};
    RecordingController controller{settings, format, view, messages, clock};
    BlockProcessor processor{settings, format, view, clock, controller};
};

struct RefusedFormat {
    const char* name;
    WaveFormat format;
    const char* reason;
    friend void PrintTo(const RefusedFormat& c, std::ostream* os) { *os << c.name; }
};

class CoreWritersMp3Refused : public CoreWriters,
                              public ::testing::WithParamInterface<RefusedFormat> {};

// An MP3 encoder that refuses the parameters is a failed creation: one box with the
// controller's text and the encoder's reason, no recording, and no empty file left behind.
TEST_P(CoreWritersMp3Refused, IsAFailedCreationAndNoRecordingStarts) {
    settings.edit(SettingsPart::All, [&](Config& r) { r.codecIndex = kMp3; });
    format = GetParam().format;
    controller.StartClick();
    EXPECT_FALSE(controller.state().recordingActive);
    EXPECT_EQ(controller.state().activeWriter, nullptr);
    EXPECT_NE(view.status, "Recording");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text.rfind(
                  std::string("Can not create sound stream!!!\n") + GetParam().reason + "\n", 0),
              0u);
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
    EXPECT_EQ(filesInFolder(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CoreWritersMp3Refused,
    ::testing::Values(
        RefusedFormat{"RateZero", makeCaptureFormat(0, 2),
                      "MP3 encoding parameters incompatible with this samplerate: 0Hz"},
        RefusedFormat{"ThreeChannels", makeCaptureFormat(44100, 3),
                      "MP3 encoding parameters incompatible with this samplerate: 44100Hz"}),
    [](const ::testing::TestParamInfo<RefusedFormat>& testCase) { return testCase.param.name; });

// A WMA write failure (here: the capture format became one the converter cannot take) ends the
// recording once, through the same path as a full disk for WAV and MP3: one box however many
// blocks follow, the window back at Ready, the file finished with what was recorded before.
TEST_F(CoreWriters, WmaWriteFailureEndsTheRecordingOnce) {
    settings.edit(SettingsPart::All, [&](Config& r) { r.codecIndex = kWma; });
    controller.StartClick();
    ASSERT_TRUE(controller.state().recordingActive)
        << (messages.shown.empty() ? std::string() : messages.shown[0].text);
    feedBlocks(10);
    EXPECT_TRUE(messages.shown.empty());

    format.channels = 3;
    format.blockAlign = 6;
    feedBlocks(10);
    EXPECT_FALSE(controller.state().recordingActive);
    EXPECT_EQ(controller.state().activeWriter, nullptr);
    EXPECT_EQ(view.status, "Ready!");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find("Can not write WMA: the capture format changed"),
              std::string::npos)
        << messages.shown[0].text;
    EXPECT_NE(messages.shown[0].text.find("Recording stopped"), std::string::npos)
        << messages.shown[0].text;
    EXPECT_GT(fs::file_size(folder / "take.wma"), 0u);
}

}  // namespace
