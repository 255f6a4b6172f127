#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "common/audioformat.h"
#include "testservers.h"
#include "wmatestsupport.h"
#include "writers/encodersettings.h"
#include "writers/wmaformats.h"
#include "writers/wmawriter.h"

namespace {

using wmatest::Decoded;

template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

// The format list as the settings dialog fills it, built once.
const WmaFormatTable& formatTable() {
    static const WmaFormatTable table = [] {
        WmaFormatTable t;
        configwma(t);
        return t;
    }();
    return table;
}

int rowWith(int rate, int channels) {
    const WmaFormatTable& table = formatTable();
    for (size_t i = 0; i < table.wmaconfig.size(); ++i) {
        if (table.rows[i].sampleRate == rate && table.rows[i].channelCount == channels) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

class WritersWmaWriter : public ::testing::Test {
protected:
    // A writer on the list's row `row`, fed in the capture format rate/channels.
    std::unique_ptr<WMAwriter> makeWriter(const std::string& path, int row, int rate,
                                          int channels) {
        format = makeCaptureFormat(rate, static_cast<uint16_t>(channels));
        config.wmaCodec = row;
        return std::make_unique<WMAwriter>(path, context());
    }
    WriterContext context() { return {&format, config, &formatTable()}; }

    // Feeds bytes in capture-sized blocks, the way the block processing does.
    static void feed(Writer& writer, const std::vector<uint8_t>& bytes, uint32_t block) {
        for (size_t at = 0; at < bytes.size(); at += block) {
            const auto n = static_cast<uint32_t>(std::min<size_t>(block, bytes.size() - at));
            EXPECT_EQ(writer.Write(bytes.data() + at, n), 0);
        }
    }

    wmatest::ScratchDir dir;
    WaveFormat format;
    EncoderSettings config;
};

struct ToneCase {
    const char* name;
    int rate;
    int channels;
    friend void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.name; }
};

class WritersWmaTone : public WritersWmaWriter, public ::testing::WithParamInterface<ToneCase> {};

// A 5 s 1 kHz tone at half scale comes back with its length, level and pitch.
TEST_P(WritersWmaTone, DecodesToTheToneThatWasWritten) {
    const ToneCase& c = GetParam();
    const int row = rowWith(c.rate, c.channels);
    ASSERT_GE(row, 0) << "no row for " << c.rate << " Hz, " << c.channels << " channels";
    const std::string path = dir.file("tone.wma");
    auto writer = makeWriter(path, row, c.rate, c.channels);
    feed(*writer, testservers::sine(1000, 5.0, c.rate, c.channels, 16384),
         ringLayoutFor(format).blockSize);
    writer->Finish();

    const Decoded decoded = wmatest::decode(path);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.sampleRate, c.rate);
    EXPECT_EQ(decoded.channels, c.channels);
    // Nothing is lost at either end; what is added is the padding of the last frame.
    EXPECT_GE(decoded.seconds(), 5.0);
    EXPECT_LE(decoded.seconds(), 5.0 + 2048.0 / c.rate);
    EXPECT_LT(wmatest::toneMismatch(decoded.left, c.rate, 1000, 0.5, 0, c.rate / 50), 0.1)
        << "the first 20 ms are not the tone as it was written";
    const double toneRms = 0.5 / std::sqrt(2.0);
    const auto tone = wmatest::measureTone(decoded.left, decoded.sampleRate, c.rate / 2,
                                           static_cast<size_t>(c.rate * 4.5));
    EXPECT_NEAR(20 * std::log10(tone.rms / toneRms), 0.0, 1.0) << tone.rms;
    EXPECT_NEAR(tone.hz, 1000.0, 5.0);
    const auto tail =
        wmatest::measureTone(decoded.left, decoded.sampleRate, static_cast<size_t>(c.rate * 4.95),
                             static_cast<size_t>(c.rate * 4.99));
    EXPECT_NEAR(20 * std::log10(tail.rms / toneRms), 0.0, 1.0) << "the last 50 ms";
}

INSTANTIATE_TEST_SUITE_P(Rows, WritersWmaTone,
                         ::testing::Values(ToneCase{"DefaultRow", 44100, 2},
                                           ToneCase{"MonoLowRate", 22050, 1}),
                         caseName<ToneCase>);

TEST_F(WritersWmaWriter, TheDefaultRowIsCdQualityStereo) {
    ASSERT_FALSE(formatTable().wmaconfig.empty());
    EXPECT_EQ(formatTable().rows[0].sampleRate, 44100);
    EXPECT_EQ(formatTable().rows[0].channelCount, 2);
    EXPECT_EQ(formatTable().wmaconfig[0], "128 kbps, 44 kHz, stereo CBR");
}

struct TimeCase {
    const char* name;
    int rate;
    int channels;
    uint32_t blockBytes;
    std::vector<int64_t> expected;  // truncated sampleTime before each Write, and after the last
    friend void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }
};

class WritersWmaSampleTime : public WritersWmaWriter,
                             public ::testing::WithParamInterface<TimeCase> {};

TEST_P(WritersWmaSampleTime, AdvancesByEachBlocksExactDuration) {
    const TimeCase& c = GetParam();
    auto writer = makeWriter(dir.file("time.wma"), rowWith(c.rate, c.channels), c.rate, c.channels);
    const std::vector<uint8_t> block(c.blockBytes, 0);
    for (size_t i = 0; i < c.expected.size(); ++i) {
        EXPECT_EQ(static_cast<int64_t>(writer->sampleTime()), c.expected[i])
            << "before write " << i;
        if (i + 1 < c.expected.size()) {
            EXPECT_EQ(writer->Write(block.data(), c.blockBytes), 0);
        }
    }
    writer->Finish();
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, WritersWmaSampleTime,
    ::testing::Values(TimeCase{"Stereo44100", 44100, 2, 22048, {0, 1249886, 2499773}},
                      TimeCase{"OneSecondMono22050", 22050, 1, 44100, {0, 10000000, 20000000}}),
    caseName<TimeCase>);

// Blocks that end inside a sample frame must not shift the channels or lose audio.
TEST_F(WritersWmaWriter, BlocksSplitInsideASampleFrameKeepTheChannelsApart) {
    const std::string path = dir.file("odd.wma");
    auto writer = makeWriter(path, rowWith(44100, 2), 44100, 2);
    // Left carries the tone, right is silent: a channel swap would show at once.
    std::vector<uint8_t> bytes = testservers::sine(1000, 3.0, 44100, 2, 16384);
    for (size_t i = 2; i < bytes.size(); i += 4) bytes[i] = bytes[i + 1] = 0;
    feed(*writer, bytes, 4099);
    writer->Finish();
    const Decoded decoded = wmatest::decode(path);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_NEAR(decoded.seconds(), 3.0, 0.1);
    const auto tone = wmatest::measureTone(decoded.left, 44100, 22050, 44100 * 5 / 2);
    EXPECT_NEAR(tone.rms, 0.5 / std::sqrt(2.0), 0.05);
    EXPECT_NEAR(tone.hz, 1000.0, 5.0);
}

TEST_F(WritersWmaWriter, AnEmptyWriteChangesNothing) {
    auto writer = makeWriter(dir.file("empty.wma"), 0, 44100, 2);
    const uint8_t none = 0;
    EXPECT_EQ(writer->Write(&none, 0), 0);
    EXPECT_EQ(writer->sampleTime(), 0.0);
    writer->Finish();
}

// A list row recorded for another rate than the capture runs at is still written at the
// row's format, with the audio at its true speed.
TEST_F(WritersWmaWriter, CaptureInAnotherFormatThanTheRowIsConverted) {
    const std::string path = dir.file("convert.wma");
    auto writer = makeWriter(path, rowWith(22050, 1), 44100, 2);
    feed(*writer, testservers::sine(1000, 3.0, 44100, 2, 16384), ringLayoutFor(format).blockSize);
    writer->Finish();
    const Decoded decoded = wmatest::decode(path);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.sampleRate, 22050);
    EXPECT_EQ(decoded.channels, 1);
    EXPECT_NEAR(decoded.seconds(), 3.0, 0.1);
    EXPECT_NEAR(wmatest::measureTone(decoded.left, 22050, 11025, 22050 * 5 / 2).hz, 1000.0, 5.0);
}

struct CreationFailure {
    const char* name;
    const char* expectedStep;
    friend void PrintTo(const CreationFailure& c, std::ostream* os) { *os << c.name; }
};

class WritersWmaCreation : public WritersWmaWriter,
                           public ::testing::WithParamInterface<CreationFailure> {
protected:
    void TearDown() override { simulateMissingWMRuntime(false); }
};

// Each failed step ends creation with WriterError that starts with the step's text, leaving no
// file; the writer opens no box itself (the recording controller tells the user).
TEST_P(WritersWmaCreation, ThrowsWithTheStepsText) {
    const std::string which = GetParam().name;
    std::string path = dir.file("fail.wma");
    format = makeCaptureFormat(44100, 2);
    WriterContext ctx = context();
    if (which == "FolderMissing") path = dir.file("no-such-folder/fail.wma");
    if (which == "RuntimeMissing") simulateMissingWMRuntime(true);
    if (which == "NoCaptureFormat") ctx.captureFormat = nullptr;
    try {
        createWMAwriter(path, ctx);
        FAIL() << "the writer was created";
    } catch (const WriterError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(GetParam().expectedStep, 0), 0u) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, WritersWmaCreation,
    ::testing::Values(CreationFailure{"FolderMissing", "Can not open the file"},
                      CreationFailure{"RuntimeMissing", "Can not find the WMA encoder"},
                      CreationFailure{"NoCaptureFormat", "Can not set up the WMA writer"}),
    caseName<CreationFailure>);

// A capture format the converter cannot take fails the Write (once per call, with the block's
// size and the format), instead of a box per block; the caller ends the recording on it.
TEST_F(WritersWmaWriter, AnUnusableCaptureFormatFailsTheWrite) {
    const std::string path = dir.file("format.wma");
    auto writer = makeWriter(path, 0, 44100, 2);
    feed(*writer, testservers::sine(1000, 1.0, 44100, 2, 8000), 17640);
    format.channels = 3;
    format.blockAlign = 6;
    const std::vector<uint8_t> block(17640, 0);
    try {
        writer->Write(block.data(), static_cast<uint32_t>(block.size()));
        FAIL() << "the write was taken";
    } catch (const WriterError& e) {
        EXPECT_STREQ(e.what(),
                     "Can not write WMA: the capture format changed to 44100 Hz, 3 channels, "
                     "which WMA cannot take");
    }
    writer->Finish();
    const Decoded decoded = wmatest::decode(path);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_NEAR(decoded.seconds(), 1.0, 0.1);
}

// A wmaCodec that names no filled row (or no row at all) falls back to the row of zeros,
// which is the first format of the first codec.
TEST_F(WritersWmaWriter, AnUnknownRowWritesTheFirstFormat) {
    for (int row : {-1, static_cast<int>(formatTable().wmaconfig.size()), kWmaMaxRows, 5000}) {
        SCOPED_TRACE(row);
        const std::string path = dir.file("row" + std::to_string(row) + ".wma");
        auto writer = makeWriter(path, row, 44100, 2);
        feed(*writer, testservers::sine(1000, 1.0, 44100, 2, 8000), 22048);
        writer->Finish();
        const Decoded decoded = wmatest::decode(path);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(decoded.sampleRate, 44100);
        EXPECT_EQ(decoded.channels, 2);
    }
}

// The disk filling up mid-recording is reported, not swallowed, and the part already written
// still plays. The child process has its file size limited to make the disk "full".
// A recording cut off without Finish (a kill, a crash, a dead sound server) leaves on disk what
// was written up to at most 2 s of audio before: the file as it stands decodes that far.
TEST_F(WritersWmaWriter, AFileCutOffWithoutFinishDecodesAllButTheLastTwoSeconds) {
    const int row = rowWith(44100, 2);
    ASSERT_GE(row, 0);
    const std::string path = dir.file("cut.wma");
    auto writer = makeWriter(path, row, 44100, 2);
    feed(*writer, testservers::sine(1000, 5.0, 44100, 2, 16000), 22048);
    // What a process killed now would leave behind.
    const std::string cut = dir.file("cut-copy.wma");
    std::filesystem::copy_file(path, cut);
    const Decoded decoded = wmatest::decode(cut);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_GE(decoded.seconds(), 3.0);
    writer->Finish();
}

TEST_F(WritersWmaWriter, AFullDiskThrowsAndKeepsWhatWasWritten) {
    const std::string path = dir.file("full.wma");
    const rlim_t limit = 160 * 1024;  // about ten seconds at 128 kbit/s
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &small);
        int status = 3;  // nothing reported
        try {
            auto writer = makeWriter(path, 0, 44100, 2);
            const auto second = testservers::sine(1000, 1.0, 44100, 2, 16384);
            try {
                for (int s = 0; s < 30; ++s) {
                    for (size_t at = 0; at < second.size(); at += 22048) {
                        writer->Write(second.data() + at, static_cast<uint32_t>(std::min<size_t>(
                                                              22048, second.size() - at)));
                    }
                }
            } catch (const WriterError&) {
                status = 0;  // reported by Write
            }
            if (status != 0) writer->Finish();
        } catch (const WriterError&) {
            if (status != 0) status = 1;  // reported at creation or by Finish
        }
        ::_exit(status);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the full disk was not reported by Write";
    EXPECT_LE(std::filesystem::file_size(path), limit);
    const Decoded decoded = wmatest::decode(path);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_GT(decoded.seconds(), 5.0);
    EXPECT_NEAR(wmatest::measureTone(decoded.left, 44100, 22050, 44100 * 4).hz, 1000.0, 5.0);
}

}  // namespace
