#include "writers/opuswriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "common/audioformat.h"
#include "encodedtestutil.h"
#include "testservers.h"
#include "wmatestsupport.h"
#include "writertestutil.h"

namespace {

constexpr int kOpusRate = 48000;
constexpr int kOpusFrame = 960;  // 20 ms at 48 kHz

struct ToneCase {
    const char* name;
    uint32_t rate;
    uint16_t channels;
    int requestedKbps;
    int kbps;  // what the writer runs at
    friend void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.name; }
};

class WritersOpusTone : public ::testing::TestWithParam<ToneCase> {};

// A tone of 1 kHz at half scale comes back at 48 kHz as the same tone: its pitch, its level,
// its phase from the start (a wrong pre-skip or resampler delay shifts it), its length, and a
// size the bitrate accounts for. Its length ends inside an encoder frame, and the decoded length
// is the fed one to within a millisecond, where the format itself promises one frame (20 ms):
// neither the encoder's delay nor the last frame's padding is decoded as audio.
TEST_P(WritersOpusTone, DecodesToTheToneItWasFed) {
    const ToneCase& c = GetParam();
    encodedtest::ScratchDir dir;
    const std::string path = dir.file("tone.opus");
    const WaveFormat format = makeCaptureFormat(c.rate, c.channels);
    const double seconds = 5.01;
    OpusWriter writer(path, format, c.requestedKbps);
    EXPECT_EQ(writer.bitrateKbps(), c.kbps);
    encodedtest::feed(writer, testservers::sine(1000, seconds, int(c.rate), c.channels, 16384),
                      ringLayoutFor(format).blockSize);
    writer.Finish();

    const std::vector<uint8_t> decoded = encodedtest::decodedBytes(path);
    const std::vector<float> left = encodedtest::firstChannel(decoded, c.channels);
    EXPECT_NEAR(double(left.size()), seconds * kOpusRate, kOpusRate / 1000) << "sample frames";

    const auto tone = wmatest::measureTone(left, kOpusRate, kOpusRate / 2, kOpusRate * 9 / 2);
    EXPECT_NEAR(tone.hz, 1000.0, 1.0);
    EXPECT_NEAR(20 * std::log10(tone.rms / (0.5 / std::sqrt(2.0))), 0.0, 1.0) << tone.rms;
    EXPECT_LT(wmatest::toneMismatch(left, kOpusRate, 1000, 0.5, kOpusRate / 10, kOpusRate / 5), 0.3)
        << "the tone is shifted in time";
    const auto tail = wmatest::measureTone(left, kOpusRate, size_t(kOpusRate * (seconds - 0.1)),
                                           size_t(kOpusRate * (seconds - 0.03)));
    EXPECT_NEAR(20 * std::log10(tail.rms / (0.5 / std::sqrt(2.0))), 0.0, 1.0) << "the end";

    // Every packet carries the bitrate's bytes; the pages add theirs, and once per file come the
    // headers (a few hundred bytes) and a packet for the encoder's delay and the last padding.
    const double size = double(std::filesystem::file_size(path));
    EXPECT_GE(size, seconds * c.kbps * 1000 / 8);
    EXPECT_LE(size, seconds * writer.bytesPerSecond() + 512 + c.kbps * 1000 / 8 / 50);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, WritersOpusTone,
    ::testing::Values(ToneCase{"Stereo44100At96", 44100, 2, 96, 96},
                      ToneCase{"Mono44100At16", 44100, 1, 16, 16},
                      ToneCase{"Stereo48000At256", 48000, 2, 256, 256},
                      ToneCase{"Mono22050At64", 22050, 1, 64, 64},
                      ToneCase{"BelowTheRangeIsTheLowest", 44100, 2, 4, 16},
                      ToneCase{"AboveTheRangeIsTheHighest", 44100, 2, 1000, 256}),
    [](const ::testing::TestParamInfo<ToneCase>& param) { return param.param.name; });

// Blocks that end inside a sample frame keep the channels apart: only the left one carries the
// tone, so a shift by one sample would put it into both.
TEST(WritersOpus, BlocksSplitInsideASampleFrameKeepTheChannelsApart) {
    encodedtest::ScratchDir dir;
    const std::string path = dir.file("odd.opus");
    std::vector<uint8_t> fed = testservers::sine(1000, 3.0, 44100, 2, 16384);
    for (size_t i = 2; i < fed.size(); i += 4) fed[i] = fed[i + 1] = 0;
    OpusWriter writer(path, makeCaptureFormat(44100, 2));
    encodedtest::feed(writer, fed, 4099);
    writer.Finish();
    const std::vector<uint8_t> decoded = encodedtest::decodedBytes(path);
    EXPECT_NEAR(double(decoded.size() / 4), 3.0 * kOpusRate, kOpusFrame);
    std::vector<uint8_t> right(decoded.begin() + 2, decoded.end());
    const auto left = wmatest::measureTone(encodedtest::firstChannel(decoded, 2), kOpusRate,
                                           kOpusRate / 2, kOpusRate * 5 / 2);
    const auto other = wmatest::measureTone(encodedtest::firstChannel(right, 2), kOpusRate,
                                            kOpusRate / 2, kOpusRate * 5 / 2);
    EXPECT_NEAR(left.hz, 1000.0, 1.0);
    EXPECT_NEAR(left.rms, 0.5 / std::sqrt(2.0), 0.05);
    EXPECT_LT(other.rms, 0.05) << "the silent channel carries the tone";
}

// Less than one encoder frame: complete files of that length. A recording of nothing at all
// finishes as well, with the headers alone, which FFmpeg (like for its own such files) refuses to
// decode.
TEST(WritersOpus, ShortAndEmptyRecordingsAreCompleteFiles) {
    encodedtest::ScratchDir dir;
    for (const size_t frames : {size_t(0), size_t(1), size_t(300), size_t(44100 / 10)}) {
        SCOPED_TRACE(frames);
        const std::string path = dir.file("short" + std::to_string(frames) + ".opus");
        OpusWriter writer(path, makeCaptureFormat(44100, 2));
        encodedtest::feed(writer, testservers::sine(1000, frames / 44100.0, 44100, 2, 16384),
                          4096);
        writer.Finish();
        if (frames == 0) continue;
        const std::vector<uint8_t> decoded = encodedtest::decodedBytes(path);
        EXPECT_NEAR(double(decoded.size() / 4), frames * 48000.0 / 44100, kOpusRate / 1000);
    }
}

struct CreationFailure {
    const char* name;
    bool missingFolder;
    bool missingEncoder;
    uint16_t bits;
    const char* message;  // the start of the exception's text
    friend void PrintTo(const CreationFailure& c, std::ostream* os) { *os << c.name; }
};

class WritersOpusCreation : public ::testing::TestWithParam<CreationFailure> {
protected:
    void TearDown() override { simulateMissingOpusEncoder(false); }
};

// A writer that cannot be created says why in plain words and leaves no file; an FFmpeg built
// without libopus is one of those reasons, not a crash.
TEST_P(WritersOpusCreation, SaysWhyAndLeavesNoFile) {
    const CreationFailure& c = GetParam();
    encodedtest::ScratchDir dir;
    const std::string path = dir.file(c.missingFolder ? "no-such-folder/take.opus" : "take.opus");
    WaveFormat format = makeCaptureFormat(44100, 2);
    format.bitsPerSample = c.bits;
    simulateMissingOpusEncoder(c.missingEncoder);
    try {
        OpusWriter writer(path, format);
        FAIL() << "created";
    } catch (const WriterError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, WritersOpusCreation,
    ::testing::Values(
        CreationFailure{"MissingFolder", true, false, 16,
                        "Can not open file: No such file or directory"},
        CreationFailure{"EightBitCapture", false, false, 8,
                        "Can not create the Opus file: the capture format is not 16-bit PCM"},
        CreationFailure{"NoLibopus", false, true, 16,
                        "Can not create the Opus file: the FFmpeg libraries on this system have "
                        "no libopus encoder"}),
    [](const ::testing::TestParamInfo<CreationFailure>& param) { return param.param.name; });

}  // namespace
