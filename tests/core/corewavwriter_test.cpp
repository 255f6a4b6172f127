// The recording core with the real WAV writer (and a scripted ring): the size limit's next
// parts and a write failure, read back from the files on disk.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "core/blockprocessor.h"
#include "core/recordingcontroller.h"
#include "coredoubles.h"
#include "settings/settings.h"
#include "writers/wavwriter.h"

namespace {

namespace fs = std::filesystem;

// WAV writers whose size limit is small enough to reach in a test.
class SmallWavWriters : public FakeWriters {
public:
    // The codec index is ignored and the limit is read at each call, so a test sets maxRiffSize
    // before StartClick. The context must carry a capture format, since it is dereferenced
    // unchecked.
    std::unique_ptr<Writer> create(int, const std::string& path,
                                   const WriterContext& context) override {
        return std::make_unique<WAVWriter>(path, *context.captureFormat, maxRiffSize);
    }
    uint64_t maxRiffSize = WAVWriter::kMaxRiffSize;
};

// Reads four bytes from at without a bounds check. The top byte is cast first because a byte of
// 128 or more shifted by 24 does not fit a signed int.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

class CoreWavWriter : public ::testing::Test {
protected:
    static constexpr uint32_t kBlock = 3200;  // 0.1 s at 8000 Hz stereo

    CoreWavWriter() {
        folder = fs::temp_directory_path() /
                 ("kestrova-corewav-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an earlier process with the same id would spoil the checks on which
        // files exist.
        fs::remove_all(folder);
        fs::create_directories(folder);
        settings.edit(SettingsPart::All, [&](Config& r) {
            r.archiveDir = folder.string();
            r.pathDir = folder.string() + "/";
            r.codecIndex = 2;
            r.autoNameEnabled = true;
            r.autoNameExpression = "take";
        });
        // The members are already built when this body runs; the processor needs its ring before
        // the first event.
        processor.resetRing(&ring, layout);
    }
    ~CoreWavWriter() override { fs::remove_all(folder); }

    // Runs one processing step per block, as capture would; the last slice may be shorter than
    // kBlock.
    void feed(const std::vector<uint8_t>& data) {
        for (size_t at = 0; at < data.size(); at += kBlock) {
            ring.feed({data.begin() + at, data.begin() + std::min(data.size(), at + kBlock)});
            processor.event();
        }
    }
    // The click alone does not finish the file: one more block, of silence, has to pass through
    // the processor. That block may end up in the recording.
    void stop() {
        controller.StopClick();
        ring.feed(std::vector<uint8_t>(kBlock, 0));
        processor.event();
    }

    // The data chunk of a finished WAV file, after checking its sizes.
    std::vector<uint8_t> wavData(const std::string& name) {
        std::ifstream in(folder / name, std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        EXPECT_GE(bytes.size(), 44u) << name;
        // EXPECT_GE does not leave the function, so this return keeps the header reads below
        // inside the buffer.
        if (bytes.size() < 44) return {};
        // The RIFF size leaves out its own first 8 bytes, the data size the whole 44-byte header.
        EXPECT_EQ(le32(bytes, 4), bytes.size() - 8) << name;
        EXPECT_EQ(le32(bytes, 40), bytes.size() - 44) << name;
        return {bytes.begin() + 44, bytes.end()};
    }

    fs::path folder;
    Settings settings;
    const Config& config = settings.record();
    WaveFormat format{1, 2, 8000, 32000, 4, 16, 0};
    RingLayout layout{kBlock, kBlock* kRingBlocks, {}};
    FakeView view;
    FakeMessages messages;
    FakeClock clock;
    // Declared before the controller, which refers to it; the controller in turn comes before the
    // processor.
    SmallWavWriters writers;
    ScriptedRing ring{layout};
    RecordingController controller{settings, format, view, messages, clock, writers};
    BlockProcessor processor{settings, format, view, clock, controller};
};

TEST_F(CoreWavWriter, FileAtTheSizeLimitGoesOnInNextPartsSampleForSample) {
    // The RIFF size is 36 plus the data: four blocks give 12836, under the limit of 12936, and a
    // fifth would give 16036. Ten blocks and the one from stop() therefore need three files.
    writers.maxRiffSize = 36 + 4 * kBlock + 100;  // room for four blocks per file
    controller.StartClick();
    const auto fed = countingBytes(10 * kBlock, 11);
    feed(fed);
    stop();

    std::vector<uint8_t> joined;
    for (const char* name : {"take.wav", "take_part1.wav", "take_part2.wav"}) {
        const auto data = wavData(name);
        EXPECT_LE(data.size() + 36, writers.maxRiffSize) << name;
        joined.insert(joined.end(), data.begin(), data.end());
    }
    EXPECT_FALSE(fs::exists(folder / "take_part3.wav"));
    // Fatal on purpose, as std::equal reads fed.size() bytes from joined. More bytes are fine,
    // because stop() adds silence at the end.
    ASSERT_GE(joined.size(), fed.size());
    EXPECT_TRUE(std::equal(fed.begin(), fed.end(), joined.begin()));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(view.status, "Ready!");
}

// A file-size limit of the process stands in for a full disk: writes past it fail with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // By default SIGXFSZ kills the process; ignored, it lets the write return an error
        // instead.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        // Only the soft limit is lowered, so the destructor may raise it again without privileges.
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        // The limit goes back before the handler, so no write can meet the default signal action
        // in between.
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(CoreWavWriter, FullDiskEndsTheRecordingWithAPlayableFileAndCaptureGoesOn) {
    controller.StartClick();
    const auto fed = countingBytes(40 * kBlock, 5);
    {
        // Header plus 20 of the 40 blocks, 64044 bytes, so the failure comes midway and further
        // blocks follow it.
        FileSizeLimit limit(44 + 20 * kBlock);
        EXPECT_NO_THROW(feed(fed));
    }
    EXPECT_FALSE(controller.state().recordingActive);
    EXPECT_EQ(view.status, "Ready!");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find((folder / "take.wav").string()), std::string::npos)
        << messages.shown[0].text;

    // Everything up to the failure, and nothing else.
    const auto data = wavData("take.wav");
    // The file may end short of the limit, so a range is accepted: 32000 to 64000 bytes.
    EXPECT_GE(data.size(), 10 * kBlock);
    EXPECT_LE(data.size(), 20 * kBlock);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), fed.begin()));

    // 800 frames of 4 bytes make one block; the peak is a magnitude, so -777 reads as 777.
    ring.feed(stereoFrames(kBlock / 4, -777));  // capture and meters go on
    processor.event();
    EXPECT_EQ(processor.peakLeft(), 777);
}

}  // namespace
