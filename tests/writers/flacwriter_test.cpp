#include "writers/flacwriter.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/audioformat.h"
#include "encodedtestutil.h"
#include "writertestutil.h"

using encodedtest::decodedBytes;
using encodedtest::feed;
using encodedtest::musicLike;

namespace {

struct RoundTrip {
    const char* name;
    int level;
    uint32_t rate;
    uint16_t channels;
    uint32_t block;  // bytes per Write; 0: the capture ring's block
    friend void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }
};

class WritersFlacRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// What was fed comes back byte for byte, and the completed header states the length and the MD5
// of exactly that audio. The length is no multiple of the encoder's frame, so the last frame is
// a short one.
TEST_P(WritersFlacRoundTrip, DecodesToExactlyWhatWasFed) {
    const RoundTrip& c = GetParam();
    encodedtest::ScratchDir dir;
    const std::string path = dir.file("take.flac");
    const WaveFormat format = makeCaptureFormat(c.rate, c.channels);
    const size_t frames = size_t(c.rate) * 3 + 1237;
    const std::vector<uint8_t> fed = musicLike(frames, c.channels, int(c.rate));

    FlacWriter writer(path, format, c.level);
    feed(writer, fed, c.block ? c.block : ringLayoutFor(format).blockSize);
    writer.Finish();

    const std::vector<uint8_t> decoded = decodedBytes(path);
    ASSERT_EQ(decoded.size(), fed.size());
    EXPECT_TRUE(decoded == fed) << "same length, different samples";
    const encodedtest::FlacStreamInfo info = encodedtest::flacStreamInfo(path);
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.rate, c.rate);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.bits, 16);
    EXPECT_EQ(info.totalSamples, frames);
    EXPECT_EQ(info.md5, encodedtest::md5Hex(fed, dir));
}

INSTANTIATE_TEST_SUITE_P(
    Levels, WritersFlacRoundTrip,
    ::testing::Values(
        RoundTrip{"Level0Stereo", 0, 44100, 2, 0}, RoundTrip{"Level0Mono", 0, 44100, 1, 0},
        RoundTrip{"Level5Stereo", 5, 44100, 2, 0}, RoundTrip{"Level5Mono", 5, 44100, 1, 0},
        RoundTrip{"Level8Stereo", 8, 44100, 2, 0}, RoundTrip{"Level8Mono", 8, 44100, 1, 0},
        RoundTrip{"Level5Stereo48000", 5, 48000, 2, 0},
        RoundTrip{"Level5Mono22050", 5, 22050, 1, 0},
        // Blocks that end inside a sample frame, and blocks of a single byte.
        RoundTrip{"OddBlocksStereo", 5, 44100, 2, 4099},
        RoundTrip{"ByteBlocksMono", 5, 8000, 1, 1}),
    [](const ::testing::TestParamInfo<RoundTrip>& param) { return param.param.name; });

// The level reaches the encoder: higher levels make smaller files of the same audio, and a level
// outside 0..8 is the nearer end's, to the byte.
TEST(WritersFlac, TheCompressionLevelReachesTheEncoder) {
    encodedtest::ScratchDir dir;
    const WaveFormat format = makeCaptureFormat(44100, 2);
    const std::vector<uint8_t> fed = musicLike(44100 * 2, 2, 44100);
    auto write = [&](int level) {
        const std::string path = dir.file("level" + std::to_string(level) + ".flac");
        FlacWriter writer(path, format, level);
        feed(writer, fed, ringLayoutFor(format).blockSize);
        writer.Finish();
        return writertest::readFile(path);
    };
    const std::vector<uint8_t> fastest = write(0);
    const std::vector<uint8_t> smallest = write(8);
    EXPECT_LT(smallest.size(), fastest.size());
    EXPECT_TRUE(write(-3) == fastest);
    EXPECT_TRUE(write(12) == smallest);
}

// Less than one encoder frame, and nothing at all: the header is completed all the same.
TEST(WritersFlac, ShortAndEmptyRecordingsAreCompleteFiles) {
    encodedtest::ScratchDir dir;
    const WaveFormat format = makeCaptureFormat(44100, 2);
    for (const size_t frames : {size_t(0), size_t(1), size_t(1000)}) {
        SCOPED_TRACE(frames);
        const std::string path = dir.file("short" + std::to_string(frames) + ".flac");
        const std::vector<uint8_t> fed = musicLike(frames, 2, 44100);
        FlacWriter writer(path, format);
        feed(writer, fed, 4096);
        writer.Finish();
        const encodedtest::FlacStreamInfo info = encodedtest::flacStreamInfo(path);
        ASSERT_TRUE(info.ok);
        EXPECT_EQ(info.totalSamples, frames);
        EXPECT_TRUE(decodedBytes(path) == fed);
    }
}

struct CreationFailure {
    const char* name;
    bool missingFolder;
    WaveFormat format;
    const char* message;
    friend void PrintTo(const CreationFailure& c, std::ostream* os) { *os << c.name; }
};

WaveFormat eightBit() {
    WaveFormat format = makeCaptureFormat(44100, 2);
    format.bitsPerSample = 8;
    return format;
}

class WritersFlacCreation : public ::testing::TestWithParam<CreationFailure> {};

// A writer that cannot be created says why in plain words and leaves no file.
TEST_P(WritersFlacCreation, SaysWhyAndLeavesNoFile) {
    const CreationFailure& c = GetParam();
    encodedtest::ScratchDir dir;
    const std::string path = dir.file(c.missingFolder ? "no-such-folder/take.flac" : "take.flac");
    try {
        FlacWriter writer(path, c.format);
        FAIL() << "created";
    } catch (const WriterError& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, WritersFlacCreation,
    ::testing::Values(
        CreationFailure{"MissingFolder", true, makeCaptureFormat(44100, 2),
                        "Can not open file: No such file or directory"},
        CreationFailure{"EightBitCapture", false, eightBit(),
                        "Can not create the FLAC file: the capture format is not 16-bit PCM with "
                        "1 or 2 channels"},
        // FLAC describes rates up to 655350 Hz only.
        CreationFailure{"RateTooHigh", false, makeCaptureFormat(700000, 2),
                        "Can not create the FLAC file: avcodec_open2 failed: Invalid argument"}),
    [](const ::testing::TestParamInfo<CreationFailure>& param) { return param.param.name; });

TEST(WritersFlac, AWriteAfterFinishIsRefused) {
    encodedtest::ScratchDir dir;
    FlacWriter writer(dir.file("take.flac"), makeCaptureFormat(44100, 2));
    writer.Finish();
    const uint8_t frame[4] = {};
    EXPECT_THROW(writer.Write(frame, 4), WriterError);
}

}  // namespace
