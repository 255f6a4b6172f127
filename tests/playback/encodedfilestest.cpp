// AudioFileDecoder on FLAC and Opus files written by the program's own writers: it opens them,
// states their length, decodes them to the end and seeks in them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "playback/audiofiledecoder.h"
#include "playbacktestutil.h"
#include "testservers.h"
#include "writers/flacwriter.h"
#include "writers/opuswriter.h"

using namespace playbacktest;

namespace {

constexpr int64_t kUnitsPerSecond = 10000000;

// Feeds bytes in the capture ring's blocks and finishes the file.
void write(Writer& writer, const std::vector<uint8_t>& bytes, const WaveFormat& format) {
    const uint32_t block = ringLayoutFor(format).blockSize;
    for (size_t at = 0; at < bytes.size(); at += block) {
        writer.Write(bytes.data() + at, uint32_t(std::min<size_t>(block, bytes.size() - at)));
    }
    writer.Finish();
}

int16_t sampleAt(const std::vector<uint8_t>& bytes, size_t index) {
    int16_t value;
    std::memcpy(&value, bytes.data() + index * 2, 2);
    return value;
}

struct FlacCase {
    uint32_t rate;
    uint16_t channels;
    friend void PrintTo(const FlacCase& c, std::ostream* os) {
        *os << c.rate << " Hz, " << c.channels << " channel(s)";
    }
};

class DecoderOwnFlac : public ::testing::TestWithParam<FlacCase> {};

// A FLAC file's length comes from its completed header, to the sample; it decodes to exactly
// what was written, and a seek lands on the exact sample the time names.
TEST_P(DecoderOwnFlac, LengthSamplesAndSeeksAreExact) {
    const FlacCase c = GetParam();
    ScratchDir dir;
    const std::string path = dir.file("own.flac");
    const WaveFormat format = makeCaptureFormat(c.rate, c.channels);
    const size_t frames = size_t(c.rate) * 20 + 321;
    const std::vector<uint8_t> data = countingFrames(frames, c.channels);
    FlacWriter writer(path, format);
    write(writer, data, format);

    AudioFileDecoder decoder(path);
    EXPECT_EQ(decoder.Format().sampleRate, c.rate);
    EXPECT_EQ(decoder.Format().channels, c.channels);
    EXPECT_EQ(decoder.Format().bitsPerSample, 16);
    EXPECT_EQ(std::llround(double(decoder.Duration()) * c.rate / kUnitsPerSecond), int64_t(frames));
    EXPECT_TRUE(readAll(decoder) == data);
    std::vector<uint8_t> more(400);
    EXPECT_EQ(decoder.Read(more.data(), 400), 0u) << "after the end";

    if (c.channels != 2) return;  // a mono counting frame repeats: only stereo tells its place
    for (const int64_t ms : {int64_t(17250), int64_t(3), int64_t(9999), int64_t(120)}) {
        SCOPED_TRACE(ms);
        decoder.SeekTo(ms * 10000);
        const int64_t frame = ms * c.rate / 1000;
        std::vector<uint8_t> got(4000);
        ASSERT_EQ(decoder.Read(got.data(), 4000), 4000u);
        EXPECT_EQ(countedFrame(sampleAt(got, 0), sampleAt(got, 1)), frame);
        EXPECT_EQ(decoder.LastReadStart(), frame * kUnitsPerSecond / c.rate);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DecoderOwnFlac,
                         ::testing::Values(FlacCase{44100, 2}, FlacCase{48000, 1}),
                         [](const ::testing::TestParamInfo<FlacCase>& param) {
                             return std::to_string(param.param.rate) + "Hz" +
                                    std::to_string(param.param.channels) + "ch";
                         });

class DecoderOwnOpus : public ::testing::TestWithParam<uint16_t> {};

// An Opus file plays at 48 kHz whatever the capture rate was. Its stated length and what it
// decodes to are the recording's to within one 20 ms frame, and a seek far into it delivers the
// audio a straight decode has there.
TEST_P(DecoderOwnOpus, LengthAndSeekMatchTheRecording) {
    const uint16_t channels = GetParam();
    ScratchDir dir;
    const std::string path = dir.file("own.opus");
    const WaveFormat format = makeCaptureFormat(44100, channels);
    const double seconds = 20.5;
    OpusWriter writer(path, format);
    write(writer, testservers::sine(1000, seconds, 44100, channels, 16384), format);

    AudioFileDecoder straight(path);
    EXPECT_EQ(straight.Format().sampleRate, 48000u);
    EXPECT_EQ(straight.Format().channels, channels);
    EXPECT_EQ(straight.Format().bitsPerSample, 16);
    const double frame = 0.02;
    EXPECT_NEAR(double(straight.Duration()) / kUnitsPerSecond, seconds, frame);
    const std::vector<uint8_t> all = readAll(straight);
    const size_t frameBytes = size_t(channels) * 2;
    EXPECT_NEAR(double(all.size() / frameBytes) / 48000, seconds, frame);
    EXPECT_EQ(straight.Position(), int64_t(all.size() / frameBytes) * kUnitsPerSecond / 48000);

    AudioFileDecoder seeking(path);
    for (const int64_t ms : {int64_t(15000), int64_t(4321), int64_t(60)}) {
        SCOPED_TRACE(ms);
        seeking.SeekTo(ms * 10000);
        const size_t at = size_t(ms) * 48;
        std::vector<uint8_t> got(480 * frameBytes);
        ASSERT_EQ(seeking.Read(got.data(), uint32_t(got.size())), got.size());
        EXPECT_EQ(seeking.LastReadStart(), ms * 10000);
        int worst = 0;
        for (size_t i = 0; i < got.size() / 2; ++i) {
            worst = std::max(worst, std::abs(sampleAt(got, i) - sampleAt(all, at * channels + i)));
        }
        // Lossy frames decoded after a seek differ a little from a straight decode; a shift by
        // as little as one sample of the 1 kHz tone would differ by over 2000.
        EXPECT_LE(worst, 300);
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, DecoderOwnOpus, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<uint16_t>& param) {
                             return param.param == 1 ? std::string("Mono") : "Stereo";
                         });

}  // namespace
