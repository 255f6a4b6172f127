#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "common/audioformat.h"
#include "testservers.h"
#include "writers/encodersettings.h"
#include "writers/mp3writer.h"
#include "writertestutil.h"

using writertest::quoted;
using writertest::readFile;

namespace {

// One MPEG audio Layer III frame header as found in the file.
struct Frame {
    size_t offset;
    size_t length;
    bool protectionBit;  // 0 when a CRC follows the header
};

// Walks the file frame by frame from its start. complete tells whether the last frame ends
// exactly at the end of the file.
std::vector<Frame> walkFrames(const std::vector<uint8_t>& file, bool* complete) {
    static const int kBitratesV1[] = {0,   32,  40,  48,  56,  64,  80, 96,
                                      112, 128, 160, 192, 224, 256, 320};
    static const int kBitratesV2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int kRates[4][3] = {
        {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    std::vector<Frame> frames;
    size_t at = 0;
    *complete = false;
    while (at + 4 <= file.size()) {
        const uint32_t h = uint32_t{file[at]} << 24 | uint32_t{file[at + 1]} << 16 |
                           uint32_t{file[at + 2]} << 8 | file[at + 3];
        const unsigned version = (h >> 19) & 3, layer = (h >> 17) & 3;
        const unsigned bitrateIndex = (h >> 12) & 15, rateIndex = (h >> 10) & 3;
        if ((h >> 21) != 0x7FF || version == 1 || layer != 1 || bitrateIndex == 0 ||
            bitrateIndex == 15 || rateIndex == 3) {
            return frames;
        }
        const int rate = kRates[version][rateIndex];
        const int kbps = version == 3 ? kBitratesV1[bitrateIndex] : kBitratesV2[bitrateIndex];
        const size_t length =
            static_cast<size_t>((version == 3 ? 144000 : 72000) * kbps / rate) + ((h >> 9) & 1);
        frames.push_back({at, length, ((h >> 16) & 1) != 0});
        at += length;
    }
    *complete = at == file.size();
    return frames;
}

struct Tone {
    double rms = 0;
    int crossingsPerSecond = 0;
};

// Level and frequency of the first channel, measured away from the ends.
Tone measure(const std::vector<int16_t>& samples, int channels, int rate) {
    const size_t frames = samples.size() / channels;
    const size_t from = rate / 2, to = frames - rate / 2;
    Tone tone;
    double sum = 0;
    int crossings = 0;
    for (size_t i = from; i < to; ++i) {
        const double v = samples[i * channels];
        sum += v * v;
        if (i > from && (samples[(i - 1) * channels] < 0) != (v < 0)) ++crossings;
    }
    tone.rms = std::sqrt(sum / double(to - from));
    tone.crossingsPerSecond = static_cast<int>(std::lround(crossings * double(rate) / (to - from)));
    return tone;
}

double probeDuration(const std::string& path) {
    std::string out;
    if (testservers::run(
            "ffprobe -v error -show_entries format=duration -of csv=p=0 " + quoted(path), &out) !=
        0) {
        return -1;
    }
    return std::stod(out);
}

class Mp3Test {
protected:
    writertest::ScratchDir dir;
    const std::string path = dir.file("take.mp3");

    // Feeds audio in the capture layer's block size, checking that each Write's result is what
    // the file grew by.
    static void feed(MP3writer& writer, const std::vector<uint8_t>& audio, uint32_t block,
                     const std::string& path) {
        int64_t total = 0;
        for (size_t at = 0; at < audio.size(); at += block) {
            const auto n = static_cast<uint32_t>(std::min<size_t>(block, audio.size() - at));
            const int32_t result = writer.Write(audio.data() + at, n);
            ASSERT_GE(result, 0);
            total += result;
            ASSERT_EQ(std::filesystem::file_size(path), static_cast<uintmax_t>(total));
        }
    }
};

struct RecordingCase {
    const char* name;
    uint32_t rate;
    uint16_t channels;
    int32_t vbrMode;
    const char* tagMarker;  // "Info" for constant bitrate, "Xing" otherwise
};

void PrintTo(const RecordingCase& c, std::ostream* os) {
    *os << c.name;
}

class WritersMp3File : public Mp3Test, public ::testing::TestWithParam<RecordingCase> {};

// A 5 s tone of 1 kHz comes back from a real decoder with its length, level and frequency,
// and the file carries the LAME tag, whatever the bitrate mode.
TEST_P(WritersMp3File, ToneDecodesToTheSameLengthLevelAndFrequency) {
    const RecordingCase& c = GetParam();
    const WaveFormat format = makeCaptureFormat(c.rate, c.channels);
    EncoderSettings config;
    config.mp3VbrMode = c.vbrMode;
    const int amplitude = 16000;
    const std::vector<uint8_t> audio = testservers::sine(1000, 5.0, c.rate, c.channels, amplitude);
    {
        MP3writer writer(path, format, config);
        ASSERT_EQ(writer.state(), MP3writer::State::Encoding);
        EXPECT_EQ(writer.outputBufferSize(), 16u * c.rate);
        EXPECT_EQ(writer.Write(audio.data(), 0), 0);
        feed(writer, audio, ringLayoutFor(format).blockSize, path);
        writer.Finish();
    }

    const std::vector<uint8_t> file = readFile(path);
    bool complete = false;
    const std::vector<Frame> frames = walkFrames(file, &complete);
    EXPECT_TRUE(complete) << "the file is not a clean chain of frames";
    ASSERT_FALSE(frames.empty());
    const std::string first(file.begin(), file.begin() + frames[0].length);
    EXPECT_NE(first.find(c.tagMarker), std::string::npos);
    EXPECT_NE(first.find("LAME"), std::string::npos);

    const std::vector<int16_t> decoded = writertest::decodeToS16(path);
    const long inputFrames = static_cast<long>(audio.size() / format.blockAlign);
    const long decodedFrames = static_cast<long>(decoded.size() / c.channels);
    EXPECT_LE(std::labs(decodedFrames - inputFrames), 1152) << decodedFrames << " frames decoded";
    const Tone tone = measure(decoded, c.channels, static_cast<int>(c.rate));
    EXPECT_NEAR(tone.rms, amplitude / std::sqrt(2.0), amplitude * 0.05);
    EXPECT_NEAR(tone.crossingsPerSecond, 2000, 10);
    EXPECT_NEAR(probeDuration(path), 5.0, 0.1);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Modes, WritersMp3File, ::testing::Values(
    RecordingCase{"Cbr44100Stereo", 44100, 2, 0, "Info"},
    RecordingCase{"Vbr44100Stereo", 44100, 2, 1, "Xing"},
    RecordingCase{"Abr44100Stereo", 44100, 2, 2, "Xing"},
    RecordingCase{"Cbr22050Mono", 22050, 1, 0, "Info"},
    RecordingCase{"Vbr22050Mono", 22050, 1, 1, "Xing"},
    RecordingCase{"Abr22050Mono", 22050, 1, 2, "Xing"}),
    [](const ::testing::TestParamInfo<RecordingCase>& param) { return std::string(param.param.name); });
// clang-format on

class WritersMp3 : public Mp3Test, public ::testing::Test {};

// Average bitrate with a maximum below the average or the minimum, as the lists allow it: LAME
// asserted on these in the middle of loud input. Each now records a second of loud noise into
// a file that plays for a second.
TEST_F(WritersMp3, AbrWithTheMaximumBelowTheAverageRecordsLoudNoise) {
    std::vector<uint8_t> noise(44100 * 4);
    uint32_t seed = 12345;
    for (uint8_t& byte : noise) {
        seed = seed * 1103515245 + 12345;
        byte = static_cast<uint8_t>(seed >> 16);
    }
    struct Case {
        int32_t minimum, maximum, average;  // indexes into the 44100 Hz list
    };
    // 128 average with 112, 64 and 32 maximum; 32 average with a 128 minimum and 32 maximum.
    for (const Case& c : {Case{5, 6, 5}, Case{5, 9, 5}, Case{5, 13, 5}, Case{5, 13, 13}}) {
        SCOPED_TRACE(std::to_string(c.maximum) + "/" + std::to_string(c.average));
        EncoderSettings config;
        config.mp3VbrMode = 2;
        config.mp3Bitrate = c.minimum;
        config.mp3MaxBitrate = c.maximum;
        config.mp3AvgBitrate = c.average;
        {
            MP3writer writer(path, makeCaptureFormat(44100, 2), config);
            ASSERT_GT(writer.Write(noise.data(), static_cast<uint32_t>(noise.size())), 0);
            writer.Finish();
        }
        // LAME may choose a lower output rate for a low average: the length is what counts.
        EXPECT_NEAR(probeDuration(path), 1.0, 0.1);
    }
}

TEST_F(WritersMp3, CrcSettingPutsChecksumsIntoEveryAudioFrame) {
    const WaveFormat format = makeCaptureFormat(44100, 2);
    const std::vector<uint8_t> audio = testservers::sine(1000, 1.0, 44100, 2, 8000);
    for (const bool crc : {true, false}) {
        SCOPED_TRACE(crc ? "with CRC" : "without CRC");
        EncoderSettings config;
        config.mp3Crc = crc;
        {
            MP3writer writer(path, format, config);
            writer.Write(audio.data(), static_cast<uint32_t>(audio.size()));
        }
        bool complete = false;
        const std::vector<Frame> frames = walkFrames(readFile(path), &complete);
        EXPECT_TRUE(complete);
        ASSERT_GT(frames.size(), 10u);
        // The first frame is the tag; the audio frames follow.
        for (size_t i = 1; i < frames.size(); ++i) {
            ASSERT_EQ(frames[i].protectionBit, !crc) << "frame " << i;
        }
    }
}

// A read larger than one encoder call can take is split, not cut.
TEST_F(WritersMp3, HugeReadArrivesWhole) {
    const WaveFormat format = makeCaptureFormat(8000, 1);
    const std::vector<uint8_t> audio = testservers::sine(1000, 20.0, 8000, 1, 16000);
    EncoderSettings config;
    {
        MP3writer writer(path, format, config);
        ASSERT_GT(writer.Write(audio.data(), static_cast<uint32_t>(audio.size())), 0);
    }
    const std::vector<int16_t> decoded = writertest::decodeToS16(path);
    EXPECT_LE(std::labs(static_cast<long>(decoded.size()) - 8000 * 20), 1152);
    EXPECT_NEAR(measure(decoded, 1, 8000).crossingsPerSecond, 2000, 10);
}

// The capture layer's buffers are aligned, but any address must give the same file.
TEST_F(WritersMp3, UnalignedInputEncodesLikeAlignedInput) {
    const WaveFormat format = makeCaptureFormat(22050, 2);
    const std::vector<uint8_t> audio = testservers::sine(440, 1.0, 22050, 2, 12000);
    std::vector<uint8_t> shifted(audio.size() + 1);
    std::memcpy(shifted.data() + 1, audio.data(), audio.size());
    const std::string other = dir.file("shifted.mp3");
    EncoderSettings config;
    {
        MP3writer aligned(path, format, config);
        MP3writer unaligned(other, format, config);
        feed(aligned, audio, 5512, path);
        feed(unaligned, std::vector<uint8_t>(shifted.begin() + 1, shifted.end()), 5512, other);
        for (size_t at = 0; at < audio.size(); at += 5512) {
            const auto n = static_cast<uint32_t>(std::min<size_t>(5512, audio.size() - at));
            EXPECT_EQ(aligned.Write(audio.data() + at, n),
                      unaligned.Write(shifted.data() + 1 + at, n));
        }
    }
    EXPECT_EQ(readFile(path), readFile(other));
}

// An encoder that refuses the settings is a failed creation: no writer that would say
// "Recording" over an empty file, and no file left behind.
TEST_F(WritersMp3, RefusedSettingsAreAFailedCreationAndLeaveNoFile) {
    EncoderSettings config;
    struct Case {
        WaveFormat format;
        const char* text;
    };
    WaveFormat threeChannels = makeCaptureFormat(44100, 3);
    const Case cases[] = {
        {threeChannels, "MP3 encoding parameters incompatible with this samplerate: 44100Hz"},
        {makeCaptureFormat(0, 2), "MP3 encoding parameters incompatible with this samplerate: 0Hz"},
        // Beyond what LAME encodes; its output buffer would grow with the rate.
        {makeCaptureFormat(96000, 2),
         "MP3 encoding parameters incompatible with this samplerate: 96000Hz"},
        {makeCaptureFormat(4294967295u, 2),
         "MP3 encoding parameters incompatible with this samplerate: 4294967295Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            MP3writer writer(path, c.format, config);
            FAIL() << "the writer was created";
        } catch (const WriterError& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST_F(WritersMp3, FileThatCannotBeCreatedThrowsWithTheReason) {
    EncoderSettings config;
    try {
        MP3writer writer("/nonexistent-kestrova-folder/take.mp3", makeCaptureFormat(44100, 2),
                         config);
        FAIL() << "creation in a missing folder succeeded";
    } catch (const WriterError& e) {
        EXPECT_STREQ(e.what(), "Can not open file: No such file or directory");
    }
}

// A disk that takes nearly nothing (here: a file size limit of 40 bytes, enough for the child's
// report) fails the Write with the system's reason and spends the writer.
TEST_F(WritersMp3, FullDiskFailsTheWriteWithTheReasonAndSpendsTheWriter) {
    const std::vector<uint8_t> audio = testservers::sine(1000, 1.0, 44100, 2, 8000);
    const writertest::ChildReport report =
        writertest::runWithFileSizeLimit(40, dir.file("report.txt"), [&](std::string& text) {
            EncoderSettings config;
            MP3writer writer(path, makeCaptureFormat(44100, 2), config);
            if (writer.state() != MP3writer::State::Encoding) return 1;
            try {
                writer.Write(audio.data(), static_cast<uint32_t>(audio.size()));
                text = "the write succeeded";
                return 2;
            } catch (const WriterError& e) {
                text = e.what();
            }
            if (writer.state() != MP3writer::State::Spent) return 3;
            if (writer.Write(audio.data(), 4096) != -1) return 4;
            writer.Finish();
            return 0;
        });
    EXPECT_EQ(report.code, 0) << report.text;
    EXPECT_EQ(report.text, "Data write error! File too large");
    EXPECT_FALSE(std::filesystem::exists(path)) << "an empty file was left behind";
}

// A file that cannot grow any more (the process's file size limit makes write() fail with
// EFBIG) keeps whole frames up to the failure, and still plays after Finish.
TEST_F(WritersMp3, WriteFailureKeepsAPlayableFileOfWholeFrames) {
    const WaveFormat format = makeCaptureFormat(44100, 2);
    const std::vector<uint8_t> audio = testservers::sine(1000, 4.0, 44100, 2, 16000);
    const uint64_t sizeLimit = 30000;  // about 1.8 s at 128 kbit/s
    const writertest::ChildReport report =
        writertest::runWithFileSizeLimit(sizeLimit, dir.file("report.txt"), [&](std::string& text) {
            text = "no failure";
            int code = 1;
            EncoderSettings config;
            MP3writer writer(path, format, config);
            const uint32_t block = ringLayoutFor(format).blockSize;
            for (size_t at = 0; at < audio.size() && code == 1; at += block) {
                try {
                    writer.Write(audio.data() + at, block);
                } catch (const WriterError& e) {
                    text = e.what();
                    code = writer.Write(audio.data(), block) == -1 ? 0 : 3;
                }
            }
            writer.Finish();
            return code;
        });
    EXPECT_EQ(report.code, 0) << report.text;
    EXPECT_EQ(report.text, "Data write error! File too large");

    const std::vector<uint8_t> file = readFile(path);
    EXPECT_LE(file.size(), sizeLimit);
    bool complete = false;
    const std::vector<Frame> frames = walkFrames(file, &complete);
    EXPECT_TRUE(complete) << "the file ends in a partial frame";
    ASSERT_FALSE(frames.empty());
    EXPECT_NE(std::string(file.begin(), file.begin() + frames[0].length).find("LAME"),
              std::string::npos);
    const std::vector<int16_t> decoded = writertest::decodeToS16(path);
    EXPECT_GT(decoded.size() / 2, 44100u);
    EXPECT_NEAR(measure(decoded, 2, 44100).crossingsPerSecond, 2000, 10);
}

}  // namespace
