// AudioFileDecoder on files the tests make: WAV byte by byte, MP3 and WMA with ffmpeg and lame,
// and damaged files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "playback/audiofiledecoder.h"
#include "playbacktestutil.h"

using namespace playbacktest;

namespace {

constexpr int64_t kUnitsPerSecond = 10000000;

int16_t sampleAt(const std::vector<uint8_t>& bytes, size_t index) {
    int16_t value;
    std::memcpy(&value, bytes.data() + index * 2, 2);
    return value;
}

// Largest difference between two 16-bit sample runs of equal length.
int maxDifference(const std::vector<uint8_t>& a, size_t aFrom, const std::vector<uint8_t>& b,
                  size_t bFrom, size_t samples) {
    int worst = 0;
    for (size_t i = 0; i < samples; ++i)
        worst = std::max(worst, std::abs(sampleAt(a, aFrom + i) - sampleAt(b, bFrom + i)));
    return worst;
}

class DecoderFiles : public ::testing::Test {
protected:
    ScratchDir dir;
};

}  // namespace

// Every frame of a counting WAV comes back exactly, the length is the file's in samples, and the
// media times of each read follow the sample count.
TEST_F(DecoderFiles, WavComesBackExactlyWithItsLengthAndTimes) {
    const WaveFormat format = pcmFormat(44100, 2, 16);
    const size_t frames = 44100 * 3 + 17;
    const std::vector<uint8_t> data = countingFrames(frames, 2);
    writeWav(dir.file("count.wav"), format, data);

    AudioFileDecoder decoder(dir.file("count.wav"));
    EXPECT_EQ(decoder.Format().channels, 2);
    EXPECT_EQ(decoder.Format().sampleRate, 44100u);
    EXPECT_EQ(decoder.Format().bitsPerSample, 16);
    EXPECT_EQ(decoder.Format().blockAlign, 4);
    EXPECT_EQ(decoder.Format().byteRate, 176400u);
    EXPECT_EQ(std::llround(decoder.Duration() * 44100.0 / kUnitsPerSecond), int64_t(frames));

    std::vector<uint8_t> first(4000);
    ASSERT_EQ(decoder.Read(first.data(), 4000), 4000u);
    EXPECT_EQ(decoder.LastReadStart(), 0);
    EXPECT_EQ(decoder.LastReadEnd(), 1000 * kUnitsPerSecond / 44100);
    // An odd count delivers whole frames only.
    std::vector<uint8_t> odd(4003);
    ASSERT_EQ(decoder.Read(odd.data(), 4003), 4000u);
    EXPECT_EQ(decoder.LastReadStart(), 1000 * kUnitsPerSecond / 44100);

    odd.resize(4000);
    std::vector<uint8_t> all;
    for (const std::vector<uint8_t>* part : {&first, &odd}) all.insert(all.end(), part->begin(), part->end());
    const std::vector<uint8_t> rest = readAll(decoder);
    all.insert(all.end(), rest.begin(), rest.end());
    ASSERT_EQ(all.size(), data.size());
    EXPECT_TRUE(all == data);
    EXPECT_EQ(decoder.Position(), int64_t(frames) * kUnitsPerSecond / 44100);
    std::vector<uint8_t> more(400);
    EXPECT_EQ(decoder.Read(more.data(), 400), 0u) << "after the end";
}

TEST_F(DecoderFiles, SeekLandsOnTheExactSampleOfAWav) {
    const WaveFormat format = pcmFormat(22050, 2, 16);
    const size_t frames = 22050 * 100;
    const std::vector<uint8_t> data = countingFrames(frames, 2);
    writeWav(dir.file("long.wav"), format, data);
    AudioFileDecoder decoder(dir.file("long.wav"));

    struct Case {
        int64_t time;
        int64_t frame;
    };
    const Case cases[] = {
        {90000 * int64_t(10000), 22050 * 90},
        {12345 * int64_t(10000), 22050 * 12345 / 1000},
        {0, 0},
        {-5, 0},                                    // clamped to the start
        {200 * kUnitsPerSecond, int64_t(frames)},   // clamped to the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        decoder.SeekTo(c.time);
        EXPECT_EQ(decoder.Position(), c.frame * kUnitsPerSecond / 22050);
        std::vector<uint8_t> got(400);
        const uint32_t bytes = decoder.Read(got.data(), 400);
        if (c.frame >= int64_t(frames)) {
            EXPECT_EQ(bytes, 0u);
            continue;
        }
        ASSERT_EQ(bytes, 400u);
        EXPECT_EQ(countedFrame(sampleAt(got, 0), sampleAt(got, 1)), c.frame);
        EXPECT_EQ(decoder.LastReadStart(), c.frame * kUnitsPerSecond / 22050);
    }
}

// 8-bit stays 8-bit (the bytes pass unchanged), 16-bit stays 16-bit; mono and stereo keep their
// channel count.
struct PcmCase {
    uint16_t channels;
    uint16_t bits;
    uint32_t rate;
};

class DecoderPcmFormats : public ::testing::TestWithParam<PcmCase> {};

TEST_P(DecoderPcmFormats, KeepsTheFormatAndTheSamples) {
    const PcmCase c = GetParam();
    ScratchDir dir;
    const WaveFormat format = pcmFormat(c.rate, c.channels, c.bits);
    std::vector<uint8_t> data(size_t(c.rate) * format.blockAlign * 2 + format.blockAlign * 3);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t((i * 37 + i / 3) & 0xFF);
    writeWav(dir.file("pcm.wav"), format, data);

    AudioFileDecoder decoder(dir.file("pcm.wav"));
    EXPECT_EQ(decoder.Format().channels, c.channels);
    EXPECT_EQ(decoder.Format().bitsPerSample, c.bits);
    EXPECT_EQ(decoder.Format().blockAlign, format.blockAlign);
    EXPECT_EQ(std::llround(double(decoder.Duration()) * c.rate / kUnitsPerSecond),
              int64_t(data.size() / format.blockAlign));
    EXPECT_TRUE(readAll(decoder, 1000 * format.blockAlign) == data);
}

INSTANTIATE_TEST_SUITE_P(Wav, DecoderPcmFormats,
                         ::testing::Values(PcmCase{1, 8, 8000}, PcmCase{2, 8, 22050},
                                           PcmCase{1, 16, 44100}, PcmCase{2, 16, 48000}));

// Compressed files: the length, and a seek to 90 s that lands where a straight decode has the
// same sample. Noise tells a shift of a single sample apart.
struct CompressedCase {
    const char* name;
    const char* encode;  // shell command from $IN to $OUT
    int channels;
    int64_t decodedSlackFrames;   // the encoder's padding (or cut) that the decoder keeps
    int64_t durationSlackFrames;  // what the container's duration adds to the decoded length
    bool stripIndex;
};

// Cuts an ASF file after its data object, which drops an index object that follows it.
void stripAsfIndex(const std::string& path) {
    std::vector<uint8_t> bytes = readBytes(path);
    auto size64 = [&](size_t at) {
        uint64_t value = 0;
        for (int i = 7; i >= 0; --i) value = (value << 8) | bytes.at(at + size_t(i));
        return value;
    };
    const uint64_t headerSize = size64(16);
    const uint64_t dataSize = size64(headerSize + 16);
    ASSERT_LE(headerSize + dataSize, bytes.size());
    bytes.resize(headerSize + dataSize);
    writeBytes(path, bytes);
}

class DecoderCompressed : public ::testing::TestWithParam<CompressedCase> {};

TEST_P(DecoderCompressed, LengthAndSeekMatchAStraightDecode) {
    const CompressedCase c = GetParam();
    ScratchDir dir;
    const std::string in = dir.file("noise.wav");
    const std::string out = dir.file(std::string("noise.") + c.name);
    ASSERT_TRUE(shell("sox -R -n -r 44100 -c " + std::to_string(c.channels) + " -b 16 " +
                      quoted(in) + " synth 92 whitenoise vol 0.5"));
    ASSERT_TRUE(shell("IN=" + quoted(in) + " OUT=" + quoted(out) + " sh -c " + quoted(c.encode)));
    if (c.stripIndex) stripAsfIndex(out);

    AudioFileDecoder straight(out);
    EXPECT_EQ(straight.Format().channels, c.channels);
    EXPECT_EQ(straight.Format().bitsPerSample, 16);
    const int64_t rate = straight.Format().sampleRate;
    const std::vector<uint8_t> all = readAll(straight);
    const int64_t decodedFrames = int64_t(all.size()) / straight.Format().blockAlign;
    EXPECT_NEAR(double(decodedFrames), 92.0 * rate, double(c.decodedSlackFrames));
    EXPECT_NEAR(double(straight.Duration()) * rate / kUnitsPerSecond, double(decodedFrames),
                double(c.durationSlackFrames));

    // Far into the file (the container's seek), and near the start (within the decoder's
    // preroll, where the encoder delay matters).
    AudioFileDecoder seeking(out);
    for (const int64_t ms : {int64_t(90000), int64_t(150), int64_t(47), int64_t(61234)}) {
        SCOPED_TRACE(ms);
        seeking.SeekTo(ms * 10000);
        const int64_t frame = ms * rate / 1000;
        EXPECT_EQ(seeking.Position(), frame * kUnitsPerSecond / rate);
        std::vector<uint8_t> got(size_t(c.channels) * 2 * 4410);
        ASSERT_EQ(seeking.Read(got.data(), uint32_t(got.size())), got.size());
        EXPECT_EQ(seeking.LastReadStart(), frame * kUnitsPerSecond / rate);
        const size_t at = size_t(frame * c.channels);
        EXPECT_LE(maxDifference(got, 0, all, at, got.size() / 2), 2) << "lands on the sample";
        EXPECT_GT(maxDifference(got, 0, all, at + size_t(c.channels), got.size() / 2), 1000)
            << "one sample later is different audio";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DecoderCompressed,
    ::testing::Values(
        // LAME's tag lets the decoder drop the encoder's delay and padding exactly; the
        // container's duration still counts whole frames.
        CompressedCase{"mp3", "lame --quiet -b 128 \"$IN\" \"$OUT\"", 2, 0, 2 * 1152, false},
        CompressedCase{"mp3", "lame --quiet -m m -V 4 \"$IN\" \"$OUT\"", 1, 0, 2 * 1152, false},
        // WMA decodes in whole frames of 2048 samples and its timestamps count milliseconds;
        // without an index (FFmpeg writes none for audio; stripped in case) it seeks anyway.
        CompressedCase{"wma", "ffmpeg -v quiet -y -i \"$IN\" -c:a wmav2 -b:a 128k \"$OUT\"", 2,
                       4096, 4096, true}),
    [](const ::testing::TestParamInfo<CompressedCase>& param) {
        return std::string(param.param.name) + std::to_string(param.index);
    });

// The format the window names while a file plays comes from what the file holds, whatever its
// name says: every file here is called "sound.dat".
struct FormatNameCase {
    const char* name;
    const char* encode;  // shell command from $IN (a WAV) to $OUT
    const char* expected;
};

class DecoderFormatName : public ::testing::TestWithParam<FormatNameCase> {};

TEST_P(DecoderFormatName, ComesFromTheContent) {
    const FormatNameCase c = GetParam();
    ScratchDir dir;
    const std::string in = dir.file("tone.wav");
    const std::string out = dir.file("sound.dat");
    ASSERT_TRUE(shell("sox -R -n -r 44100 -c 2 -b 16 " + quoted(in) + " synth 1 sine 440"));
    ASSERT_TRUE(shell("IN=" + quoted(in) + " OUT=" + quoted(out) + " sh -c " + quoted(c.encode)));
    AudioFileDecoder decoder(out);
    EXPECT_EQ(decoder.FormatName(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DecoderFormatName,
    ::testing::Values(
        FormatNameCase{"Wav", "cp \"$IN\" \"$OUT\"", "WAV"},
        FormatNameCase{"Mp3", "lame --quiet -b 128 \"$IN\" \"$OUT\"", "MP3"},
        FormatNameCase{"Wma", "ffmpeg -v quiet -y -i \"$IN\" -c:a wmav2 -f asf \"$OUT\"", "WMA"},
        FormatNameCase{"Flac", "ffmpeg -v quiet -y -i \"$IN\" -c:a flac -f flac \"$OUT\"",
                       "FLAC"},
        FormatNameCase{"Opus", "ffmpeg -v quiet -y -i \"$IN\" -c:a libopus -f ogg \"$OUT\"",
                       "Opus"},
        // Plain PCM outside a WAV is named by its decoder.
        FormatNameCase{"Aiff", "ffmpeg -v quiet -y -i \"$IN\" -f aiff \"$OUT\"", "PCM_S16BE"}),
    [](const ::testing::TestParamInfo<FormatNameCase>& param) { return param.param.name; });

TEST(DecoderErrors, ReadOfNothingSaysThereIsNoRoom) {
    ScratchDir dir;
    writeWav(dir.file("a.wav"), pcmFormat(8000, 1, 16), std::vector<uint8_t>(1600, 1));
    AudioFileDecoder decoder(dir.file("a.wav"));
    uint8_t byte = 0;
    try {
        decoder.Read(&byte, 0);
        FAIL() << "no exception";
    } catch (const AudioReadError& e) {
        EXPECT_STREQ(e.what(), "Reading the file failed: no room to decode into");
        EXPECT_EQ(e.failure(), AudioReadFailure::EmptyRead);
    }
}

// Damaged and unreadable files: a clear exception at open or a readable, finite stream; never a
// crash or a hang.
enum Opens { No, Yes, Either };
struct BadFile {
    const char* name;
    std::vector<uint8_t> (*make)(ScratchDir&);
    Opens opens;
    const char* message;  // expected text when it does not open; null: any
};

std::vector<uint8_t> noBytes(ScratchDir&) {
    return {};
}
std::vector<uint8_t> text(ScratchDir&) {
    const std::string words = "This is a shopping list, not a song.\nMilk\nBread\n";
    std::vector<uint8_t> out;
    for (int i = 0; i < 50; ++i) out.insert(out.end(), words.begin(), words.end());
    return out;
}
std::vector<uint8_t> truncatedMp3(ScratchDir& dir) {
    shell("sox -n -r 44100 -c 2 -b 16 " + quoted(dir.file("t.wav")) + " synth 5 sine 440");
    shell("lame --quiet -b 128 " + quoted(dir.file("t.wav")) + " " + quoted(dir.file("t.mp3")));
    std::vector<uint8_t> bytes = readBytes(dir.file("t.mp3"));
    bytes.resize(bytes.size() / 3 + 7);  // cut mid-frame
    return bytes;
}
std::vector<uint8_t> lyingWav(ScratchDir& dir) {
    // The header claims ten times the data that follows.
    writeWav(dir.file("l.wav"), pcmFormat(44100, 2, 16), countingFrames(44100, 2), 44100 * 40);
    return readBytes(dir.file("l.wav"));
}
std::vector<uint8_t> headerOnly(ScratchDir& dir) {
    writeWav(dir.file("h.wav"), pcmFormat(44100, 2, 16), {});
    return readBytes(dir.file("h.wav"));
}
std::vector<uint8_t> garbageAfterHeader(ScratchDir&) {
    std::vector<uint8_t> out = {0xFF, 0xFB, 0x90, 0x64};  // an MP3 frame header, then noise
    for (int i = 0; i < 200000; ++i) out.push_back(uint8_t((i * 7919) >> 3));
    return out;
}

class DecoderBadFiles : public ::testing::TestWithParam<BadFile> {};

TEST_P(DecoderBadFiles, FailCleanlyOrEnd) {
    const BadFile c = GetParam();
    ScratchDir dir;
    const std::string path = dir.file(std::string("bad.") + (c.name[0] == 'w' ? "wav" : "mp3"));
    writeBytes(path, c.make(dir));
    try {
        AudioFileDecoder decoder(path);
        EXPECT_NE(c.opens, No) << "opened";
        const std::vector<uint8_t> all = readAll(decoder);
        EXPECT_EQ(all.size() % decoder.Format().blockAlign, 0u);
        decoder.SeekTo(0);
        EXPECT_EQ(readAll(decoder).size(), all.size()) << "the same again after a rewind";
    } catch (const AudioReadError& e) {
        EXPECT_NE(c.opens, Yes) << e.what();
        EXPECT_NE(std::string(e.what()), "");
        if (c.message) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DecoderBadFiles,
    ::testing::Values(BadFile{"mp3Empty", noBytes, No,
                              "Opening the file failed: Invalid data found when processing input"},
                      BadFile{"mp3Text", text, No,
                              "Opening the file failed: Invalid data found when processing input"},
                      BadFile{"mp3Truncated", truncatedMp3, Yes, nullptr},
                      BadFile{"mp3Garbage", garbageAfterHeader, Either, nullptr},
                      BadFile{"wavLying", lyingWav, Yes, nullptr},
                      BadFile{"wavHeaderOnly", headerOnly, Yes, nullptr}),
    [](const ::testing::TestParamInfo<BadFile>& param) { return std::string(param.param.name); });

TEST(DecoderErrors, LyingWavEndsAtItsRealData) {
    ScratchDir dir;
    const std::vector<uint8_t> data = countingFrames(44100, 2);
    writeWav(dir.file("l.wav"), pcmFormat(44100, 2, 16), data, 44100 * 40);
    AudioFileDecoder decoder(dir.file("l.wav"));
    EXPECT_TRUE(readAll(decoder) == data);
}
