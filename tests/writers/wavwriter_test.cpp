#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "common/audioformat.h"
#include "testservers.h"
#include "writers/wavwriter.h"
#include "writertestutil.h"

using writertest::le16;
using writertest::le32;
using writertest::quoted;
using writertest::readFile;

namespace {

class WritersWav : public ::testing::Test {
protected:
    writertest::ScratchDir dir;
    const std::string path = dir.file("take.wav");

    // Writes data in the capture layer's block size (about 1/8 s) and returns the results.
    static void writeInBlocks(Writer& writer, const std::vector<uint8_t>& data, uint32_t block) {
        for (size_t at = 0; at < data.size(); at += block) {
            const auto n = static_cast<uint32_t>(std::min<size_t>(block, data.size() - at));
            writer.Write(data.data() + at, n);
        }
    }
};

struct PieceCase {
    uint32_t rate;
    uint16_t channels;
    uint32_t pieceBytes;
};

void PrintTo(const PieceCase& c, std::ostream* os) {
    *os << c.rate << " Hz, " << c.channels << " channel(s)";
}

std::string pieceCaseName(const ::testing::TestParamInfo<PieceCase>& param) {
    return std::to_string(param.param.rate) + "Hz" + std::to_string(param.param.channels) + "ch";
}

class WritersWavPiece : public ::testing::TestWithParam<PieceCase> {};

TEST_P(WritersWavPiece, PieceIs100MsRoundedToTheNearestFrame) {
    writertest::ScratchDir dir;
    const PieceCase c = GetParam();
    WAVWriter writer(dir.file("piece.wav"), makeCaptureFormat(c.rate, c.channels));
    EXPECT_EQ(writer.pieceSize(), c.pieceBytes);
}

INSTANTIATE_TEST_SUITE_P(Rates, WritersWavPiece,
                         ::testing::Values(PieceCase{44100, 2, 4410 * 4},
                                           PieceCase{8000, 1, 800 * 2},
                                           PieceCase{11025, 1, 1103 * 2},
                                           PieceCase{22050, 2, 2205 * 4},
                                           PieceCase{48000, 2, 4800 * 4}, PieceCase{4, 1, 1 * 2}),
                         pieceCaseName);

TEST_F(WritersWav, EmptyWriteChangesNothing) {
    WAVWriter writer(path, makeCaptureFormat(44100, 2));
    EXPECT_EQ(writer.Write(nullptr, 0), 0);
    EXPECT_EQ(writer.pendingBytes(), 0u);
    EXPECT_EQ(std::filesystem::file_size(path), 44u);
}

TEST_F(WritersWav, WritesWholePiecesAndCarriesTheRest) {
    const std::vector<uint8_t> block = testservers::pattern(22048 / 4, 2);
    WAVWriter writer(path, makeCaptureFormat(44100, 2));
    EXPECT_EQ(writer.Write(block.data(), 22048), 17640);
    EXPECT_EQ(writer.pendingBytes(), 4408u);
    EXPECT_EQ(writer.Write(block.data(), 22048), 17640);
    EXPECT_EQ(writer.pendingBytes(), 8816u);
    EXPECT_EQ(std::filesystem::file_size(path), 44u + 2 * 17640);
    // A call that only fills the piece buffer writes nothing.
    EXPECT_EQ(writer.Write(block.data(), 4), 0);
}

class WritersWavHeader : public ::testing::TestWithParam<PieceCase> {};

TEST_P(WritersWavHeader, WriterWithoutAudioLeavesAnEmpty44ByteFile) {
    writertest::ScratchDir dir;
    const std::string path = dir.file("empty.wav");
    const PieceCase c = GetParam();
    { WAVWriter writer(path, makeCaptureFormat(c.rate, c.channels)); }
    const std::vector<uint8_t> file = readFile(path);
    ASSERT_EQ(file.size(), 44u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(le32(file, 4), 36u);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(file, 16), 16u);  // a plain PCM fmt chunk, without the extension size
    EXPECT_EQ(le16(file, 20), 1u);
    EXPECT_EQ(le16(file, 22), c.channels);
    EXPECT_EQ(le32(file, 24), c.rate);
    EXPECT_EQ(le32(file, 28), c.rate * 2 * c.channels);
    EXPECT_EQ(le16(file, 32), 2 * c.channels);
    EXPECT_EQ(le16(file, 34), 16u);
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
    EXPECT_EQ(le32(file, 40), 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, WritersWavHeader,
                         ::testing::Values(PieceCase{44100, 2, 0}, PieceCase{8000, 1, 0}),
                         pieceCaseName);

// A recording fed in capture blocks, ending with a partial piece, holds every byte fed in,
// and a real decoder reads exactly that audio back.
// Calls of every size against the 2206-byte pieces of 11025 Hz mono: the capture block, calls
// smaller than a piece (many carried over), calls of several pieces, and odd sizes that split
// frames between calls.
struct CallSizeCase {
    const char* name;
    uint32_t bytes;  // 0: the capture block
};

void PrintTo(const CallSizeCase& c, std::ostream* out) {
    *out << c.name;
}

class WritersWavCalls : public WritersWav, public ::testing::WithParamInterface<CallSizeCase> {};

TEST_P(WritersWavCalls, FileHoldsThePatternByteForByteIncludingTheLastPartialPiece) {
    const WaveFormat format = makeCaptureFormat(11025, 1);
    const std::vector<uint8_t> audio = testservers::pattern(11025 * 3 + 777, 1, 5);
    {
        WAVWriter writer(path, format);
        writeInBlocks(writer, audio,
                      GetParam().bytes ? GetParam().bytes : ringLayoutFor(format).blockSize);
        writer.Finish();
    }
    const std::vector<uint8_t> file = readFile(path);
    ASSERT_EQ(file.size(), 44 + audio.size());
    EXPECT_EQ(le32(file, 40), audio.size());
    EXPECT_EQ(le32(file, 4), 36 + audio.size());
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), file.begin() + 44));

    const std::string raw = dir.file("decoded.raw");
    ASSERT_EQ(testservers::run("sox " + quoted(path) + " -t raw " + quoted(raw)), 0);
    EXPECT_EQ(readFile(raw), audio);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WritersWavCalls,
                         ::testing::Values(CallSizeCase{"CaptureBlock", 0},
                                           CallSizeCase{"SmallerThanAPiece", 1000},
                                           CallSizeCase{"ExactlyAPiece", 2206},
                                           CallSizeCase{"SeveralPieces", 3 * 2206 + 2},
                                           CallSizeCase{"OddSplitsFrames", 333}));

TEST_F(WritersWav, FinishTwiceAndDestructionAfterFinishKeepTheFile) {
    const std::vector<uint8_t> audio = testservers::pattern(1000, 2);
    {
        WAVWriter writer(path, makeCaptureFormat(44100, 2));
        writer.Write(audio.data(), static_cast<uint32_t>(audio.size()));
        writer.Finish();
        writer.Finish();
        EXPECT_THROW(writer.Write(audio.data(), 4), WriterError);
    }
    const std::vector<uint8_t> file = readFile(path);
    EXPECT_EQ(le32(file, 40), audio.size());
    EXPECT_EQ(file.size(), 44 + audio.size());
}

// A process killed in the middle of a recording leaves a file whose header already describes
// the audio written up to the last update, at most 2 seconds (plus one piece) behind.
TEST_F(WritersWav, KilledRecordingStillPlaysUpToTheLastHeaderUpdate) {
    const WaveFormat format = makeCaptureFormat(44100, 2);
    const std::vector<uint8_t> audio = testservers::pattern(static_cast<size_t>(44100 * 5.3), 2, 9);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        try {
            auto* writer = new WAVWriter(path, format);  // never destroyed: the process dies
            writeInBlocks(*writer, audio, ringLayoutFor(format).blockSize);
        } catch (...) {
            ::_exit(2);
        }
        const char done = 1;
        (void)::write(ready[1], &done, 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char done = 0;
    const bool childWrote = ::read(ready[0], &done, 1) == 1;
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(childWrote) << "the child failed before it was killed";

    const std::vector<uint8_t> file = readFile(path);
    ASSERT_GE(file.size(), 44u);
    const uint32_t described = le32(file, 40);
    EXPECT_EQ(le32(file, 4), 36 + described);
    EXPECT_EQ(described % 4, 0u);
    EXPECT_LE(44 + described, file.size());
    EXPECT_GE(described + 2 * format.byteRate + 17640, audio.size());

    const std::string raw = dir.file("decoded.raw");
    ASSERT_EQ(testservers::run("sox " + quoted(path) + " -t raw " + quoted(raw)), 0);
    const std::vector<uint8_t> decoded = readFile(raw);
    ASSERT_EQ(decoded.size(), described);
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), audio.begin()));
    std::string duration;
    ASSERT_EQ(testservers::run(
                  "ffprobe -v error -show_entries format=duration -of csv=p=0 " + quoted(path),
                  &duration),
              0);
    EXPECT_NEAR(std::stod(duration), described / double(format.byteRate), 0.001);
}

TEST(WritersWavLimit, RealLimitIsWhatA32BitRiffSizeCanDescribe) {
    writertest::ScratchDir dir;
    WAVWriter writer(dir.file("limit.wav"), makeCaptureFormat(44100, 2));
    EXPECT_FALSE(writer.WouldOverflow(0xFFFFFFFFu - 36));
    EXPECT_TRUE(writer.WouldOverflow(0xFFFFFFFFu - 35));
}

TEST_F(WritersWav, WouldOverflowCountsWrittenAndPendingBytes) {
    const uint32_t limit = 36 + 10000;
    const std::vector<uint8_t> audio = testservers::pattern(1000, 2);
    WAVWriter writer(path, makeCaptureFormat(8000, 2), limit);  // piece 3200 bytes
    EXPECT_FALSE(writer.WouldOverflow(10000));
    EXPECT_TRUE(writer.WouldOverflow(10001));
    writer.Write(audio.data(), 4000);  // one piece written, 800 bytes pending
    EXPECT_FALSE(writer.WouldOverflow(6000));
    EXPECT_TRUE(writer.WouldOverflow(6001));
    // A Write past the limit is refused whole, and the file stays as it was.
    EXPECT_THROW(writer.Write(audio.data(), 6004), WriterError);
    EXPECT_EQ(writer.pendingBytes(), 800u);
    writer.Finish();
    EXPECT_EQ(le32(readFile(path), 40), 4000u);
}

// The recording controller's use of the limit: finish the part that would overflow and go on
// in a next one. Every part stays within the limit and together they hold all the audio.
TEST_F(WritersWav, RollOverIntoPartsKeepsEveryByteWithinTheLimit) {
    const WaveFormat format = makeCaptureFormat(8000, 1);
    const uint32_t block = ringLayoutFor(format).blockSize;
    const uint64_t limit = 36 + 5 * block + 100;
    const std::vector<uint8_t> audio = testservers::pattern(8000 * 4 + 3, 1, 3);
    std::vector<std::string> parts{dir.file("part1.wav")};
    auto writer = std::make_unique<WAVWriter>(parts.back(), format, limit);
    for (size_t at = 0; at < audio.size(); at += block) {
        const auto n = static_cast<uint32_t>(std::min<size_t>(block, audio.size() - at));
        if (writer->WouldOverflow(n)) {
            writer->Finish();
            parts.push_back(dir.file("part" + std::to_string(parts.size() + 1) + ".wav"));
            writer = std::make_unique<WAVWriter>(parts.back(), format, limit);
        }
        writer->Write(audio.data() + at, n);
    }
    writer->Finish();
    writer.reset();

    ASSERT_GT(parts.size(), 1u);
    std::vector<uint8_t> joined;
    for (const std::string& part : parts) {
        SCOPED_TRACE(part);
        const std::vector<uint8_t> file = readFile(part);
        ASSERT_GE(file.size(), 44u);
        EXPECT_LE(le32(file, 4), limit);
        EXPECT_EQ(le32(file, 40), file.size() - 44);
        joined.insert(joined.end(), file.begin() + 44, file.end());
    }
    EXPECT_EQ(joined, audio);
}

// A disk too full for the header (here: a file size limit one byte short of it, which the
// child's report also fits in): creation fails with the system's reason and no empty file is
// left behind, however often it is tried.
TEST(WritersWavFailure, TargetThatCannotTakeTheHeaderFailsAndLeavesNoFile) {
    writertest::ScratchDir dir;
    const std::string path = dir.file("take.wav");
    const writertest::ChildReport report =
        writertest::runWithFileSizeLimit(43, dir.file("report.txt"), [&](std::string& text) {
            for (int attempt = 0; attempt < 3; ++attempt) {
                try {
                    WAVWriter writer(path, makeCaptureFormat(44100, 2));
                    text = "creation succeeded";
                    return 1;
                } catch (const WriterError& e) {
                    text = e.what();
                }
            }
            return 0;
        });
    EXPECT_EQ(report.code, 0) << report.text;
    EXPECT_EQ(report.text, "Can not create file header: File too large");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
}

TEST(WritersWavFailure, MissingFolderFailsWithTheReason) {
    try {
        WAVWriter writer("/nonexistent-kestrova-folder/take.wav", makeCaptureFormat(44100, 2));
        FAIL() << "creation in a missing folder succeeded";
    } catch (const WriterError& e) {
        EXPECT_STREQ(e.what(), "Can not open file: No such file or directory");
    }
}

TEST(WritersWavFailure, UnsupportedFormatIsRefused) {
    writertest::ScratchDir dir;
    WaveFormat format = makeCaptureFormat(44100, 2);
    format.bitsPerSample = 8;
    EXPECT_THROW(WAVWriter(dir.file("bad.wav"), format), WriterError);
    EXPECT_THROW(WAVWriter(dir.file("bad.wav"), makeCaptureFormat(0, 2)), WriterError);
    EXPECT_THROW(WAVWriter(dir.file("bad.wav"), makeCaptureFormat(44100, 0)), WriterError);
}

// A file that cannot grow (here: the process's file size limit, which makes write() fail with
// EFBIG) fails the Write with the system's reason; Finish then still completes the header so
// that everything written before plays.
TEST_F(WritersWav, WriteFailureReportsTheReasonAndKeepsWhatWasWritten) {
    const WaveFormat format = makeCaptureFormat(8000, 1);
    const std::vector<uint8_t> audio = testservers::pattern(8000 * 2, 1, 11);
    const uint64_t sizeLimit = 44 + 3 * 1600 + 1001;  // three pieces and an odd part of a fourth
    const writertest::ChildReport report =
        writertest::runWithFileSizeLimit(sizeLimit, dir.file("report.txt"), [&](std::string& text) {
            text = "no failure";
            int code = 1;
            WAVWriter writer(path, format);
            try {
                writer.Write(audio.data(), static_cast<uint32_t>(audio.size()));
            } catch (const WriterError& e) {
                text = e.what();
                code = 0;
            }
            try {
                writer.Write(audio.data(), 2);
                code = 3;  // a writer that failed must not pretend to write again
            } catch (const WriterError&) {
            }
            writer.Finish();
            return code;
        });
    EXPECT_EQ(report.code, 0) << report.text;
    EXPECT_EQ(report.text, "Failed to write data to file: File too large");

    const std::vector<uint8_t> file = readFile(path);
    ASSERT_GE(file.size(), 44u);
    const uint32_t described = le32(file, 40);
    EXPECT_EQ(described % 2, 0u);
    EXPECT_GE(described, 3u * 1600);
    EXPECT_EQ(file.size(), 44 + described);
    EXPECT_EQ(le32(file, 4), 36 + described);
    EXPECT_TRUE(std::equal(file.begin() + 44, file.end(), audio.begin()));
}

}  // namespace
