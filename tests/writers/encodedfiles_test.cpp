// What the FLAC and the Opus writer share: a recording cut off by a kill or by a full disk keeps
// what came before, and a recording split into parts loses nothing at the seam.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "common/audioformat.h"
#include "encodedtestutil.h"
#include "testservers.h"
#include "wmatestsupport.h"
#include "writers/flacwriter.h"
#include "writers/opuswriter.h"

namespace {

using encodedtest::decodedBytes;
using encodedtest::musicLike;

constexpr uint32_t kRate = 44100;
constexpr uint16_t kChannels = 2;

struct Format {
    const char* name;
    const char* extension;
    std::unique_ptr<Writer> (*create)(const std::string&, const WaveFormat&, int);
    int setting;
    bool lossless;       // decodes to the bytes fed, at the capture rate; else a tone at 48 kHz
    uint64_t diskLimit;  // a "full disk" several seconds into the recording
    friend void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }
};

const Format kFormats[] = {
    {"Flac", "flac", createFlacWriter, FlacWriter::kDefaultCompressionLevel, true, 1000000},
    {"Opus", "opus", createOpusWriter, OpusWriter::kDefaultBitrateKbps, false, 100000},
};

std::string formatName(const ::testing::TestParamInfo<Format>& param) {
    return param.param.name;
}

// Silence with a mark every 100 ms that tells its own place. FLAC stores it in a few hundred
// bytes a second, so without the writer's flushes all of it would wait in FFmpeg's output buffer.
std::vector<uint8_t> sparseMarks(size_t frames) {
    std::vector<uint8_t> out(frames * kChannels * 2, 0);
    for (size_t i = 0; i < frames; i += kRate / 10) {
        const auto mark = static_cast<uint16_t>(i / (kRate / 10) + 1);
        for (size_t b = 0; b < size_t(kChannels) * 2; b += 2) {
            out[i * kChannels * 2 + b] = static_cast<uint8_t>(mark);
            out[i * kChannels * 2 + b + 1] = static_cast<uint8_t>(mark >> 8);
        }
    }
    return out;
}

// What a format is fed: audio a lossless file must return exactly (music-like, or the sparse
// marks that compress to almost nothing), or a tone a lossy one keeps.
std::vector<uint8_t> fixture(const Format& f, double seconds, bool compressible) {
    if (!f.lossless) return testservers::sine(1000, seconds, kRate, kChannels, 16384);
    const auto frames = size_t(kRate * seconds);
    return compressible ? sparseMarks(frames) : musicLike(frames, kChannels, kRate);
}

// How many seconds of the fixture the file at path decodes to, checking that what it decodes
// to is the fixture: byte for byte from its start, or the tone throughout.
double secondsOfFixture(const Format& f, const std::string& path, const std::vector<uint8_t>& fed) {
    const std::vector<uint8_t> decoded = decodedBytes(path);
    if (f.lossless) {
        EXPECT_LE(decoded.size(), fed.size());
        const size_t common = std::min(decoded.size(), fed.size());
        EXPECT_TRUE(std::equal(decoded.begin(), decoded.begin() + long(common), fed.begin()))
            << "the file is not the start of what was fed";
        return double(decoded.size()) / (kRate * kChannels * 2);
    }
    const std::vector<float> left = encodedtest::firstChannel(decoded, kChannels);
    const double seconds = double(left.size()) / OpusWriter::kSampleRate;
    if (seconds > 1) {
        const auto tone =
            wmatest::measureTone(left, OpusWriter::kSampleRate, OpusWriter::kSampleRate / 2,
                                 left.size() - OpusWriter::kSampleRate / 4);
        EXPECT_NEAR(tone.hz, 1000.0, 1.0);
        EXPECT_NEAR(tone.rms, 0.5 / std::sqrt(2.0), 0.05);
    }
    return seconds;
}

class EncodedFiles : public ::testing::TestWithParam<Format> {
protected:
    std::unique_ptr<Writer> create(const std::string& path) const {
        return GetParam().create(path, makeCaptureFormat(kRate, kChannels), GetParam().setting);
    }
    std::string file(const std::string& name) const {
        return dir.file(name + "." + GetParam().extension);
    }
    static uint32_t block() { return ringLayoutFor(makeCaptureFormat(kRate, kChannels)).blockSize; }

    encodedtest::ScratchDir dir;
};

// A recording process killed with SIGKILL, with no chance to finish its file: the file decodes
// up to its last two seconds. The child tells when it has handed over its audio and then waits,
// as a recorder waits for the next capture block; the kill comes at that moment.
TEST_P(EncodedFiles, AKilledRecordingDecodesUpToItsLastTwoSeconds) {
    const Format& f = GetParam();
    const std::string path = file("killed");
    const double handedOver = 10;
    const std::vector<uint8_t> fed = fixture(f, handedOver, true);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        try {
            std::unique_ptr<Writer> writer = create(path);
            encodedtest::feed(*writer, fed, block());
            const char done = 'w';
            if (::write(ready[1], &done, 1) != 1) ::_exit(2);
            for (;;) ::pause();
        } catch (...) {
            ::_exit(1);  // the parent reads the end of the pipe without the byte
        }
    }
    ::close(ready[1]);
    pollfd wait{ready[0], POLLIN, 0};
    char done = 0;
    const bool signalled = ::poll(&wait, 1, 120000) == 1 && ::read(ready[0], &done, 1) == 1;
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(signalled) << "the child did not write its audio";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    const double seconds = secondsOfFixture(f, path, fed);
    EXPECT_GE(seconds, handedOver - 2);
    EXPECT_LE(seconds, handedOver + 0.02);
}

// A disk that fills up mid-recording fails a Write with the FFmpeg call and the system's reason;
// the file keeps what reached it and still decodes. The child's files cannot grow past the
// format's limit, which stands for the full disk.
TEST_P(EncodedFiles, AFullDiskFailsTheWriteAndKeepsWhatWasWritten) {
    const Format& f = GetParam();
    const std::string path = file("full");
    const std::vector<uint8_t> fed = fixture(f, 60, false);
    const writertest::ChildReport report =
        writertest::runWithFileSizeLimit(f.diskLimit, dir.file("report"), [&](std::string& text) {
            std::unique_ptr<Writer> writer = create(path);
            try {
                encodedtest::feed(*writer, fed, block());
            } catch (const WriterError& e) {
                text = e.what();
                try {
                    writer->Write(fed.data(), block());
                    return 5;
                } catch (const WriterError& again) {
                    if (text != again.what()) return 6;  // a later Write tells the same
                }
                try {
                    writer->Finish();
                } catch (const WriterError&) {
                    // The header cannot be completed on a full disk either.
                }
                return 0;
            }
            writer->Finish();
            return 3;
        });
    ASSERT_EQ(report.code, 0) << report.text;
    const std::string kind = f.lossless ? "FLAC" : "Opus";
    // Whichever call met the full disk: the muxer's write or the flush once a second.
    EXPECT_EQ(report.text.rfind("Can not write the " + kind + " file: a", 0), 0u) << report.text;
    EXPECT_NE(report.text.find(" failed: File too large"), std::string::npos) << report.text;
    EXPECT_LE(std::filesystem::file_size(path), f.diskLimit);
    EXPECT_GE(secondsOfFixture(f, path, fed), 5.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, EncodedFiles, ::testing::ValuesIn(kFormats), formatName);

struct SplitCase {
    const char* name;
    size_t frames;  // sample frames in the first part
    friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }
};

class EncodedFilesSplit : public ::testing::TestWithParam<SplitCase> {};

// A recording continued in a next part (its size limit, the split timer) is two writers, one
// after the other, that share one capture block between them: the decoded FLAC parts, one after
// the other, are what was fed, byte for byte.
TEST_P(EncodedFilesSplit, FlacPartsJoinToExactlyWhatWasFed) {
    const SplitCase& c = GetParam();
    encodedtest::ScratchDir dir;
    const WaveFormat format = makeCaptureFormat(kRate, kChannels);
    const std::vector<uint8_t> fed = musicLike(kRate * 6, kChannels, kRate);
    const size_t split = c.frames * format.blockAlign;
    const uint32_t block = ringLayoutFor(format).blockSize;
    const std::string first = dir.file("part1.flac");
    const std::string second = dir.file("part2.flac");
    {
        FlacWriter one(first, format);
        FlacWriter two(second, format);
        for (size_t at = 0; at < fed.size(); at += block) {
            const size_t end = std::min<size_t>(at + block, fed.size());
            if (end <= split) {
                one.Write(fed.data() + at, uint32_t(end - at));
            } else if (at >= split) {
                two.Write(fed.data() + at, uint32_t(end - at));
            } else {
                one.Write(fed.data() + at, uint32_t(split - at));
                one.Finish();
                two.Write(fed.data() + split, uint32_t(end - split));
            }
        }
        one.Finish();
        two.Finish();
    }
    std::vector<uint8_t> joined = decodedBytes(first);
    EXPECT_EQ(joined.size(), split);
    EXPECT_EQ(encodedtest::flacStreamInfo(first).totalSamples, c.frames);
    const std::vector<uint8_t> rest = decodedBytes(second);
    joined.insert(joined.end(), rest.begin(), rest.end());
    ASSERT_EQ(joined.size(), fed.size());
    EXPECT_TRUE(joined == fed);
}

INSTANTIATE_TEST_SUITE_P(Seams, EncodedFilesSplit,
                         ::testing::Values(SplitCase{"InsideTheFirstEncoderFrame", 1000},
                                           SplitCase{"OnAnEncoderFrameBoundary", 4608 * 20},
                                           SplitCase{"AnywhereLater", 123457}),
                         [](const ::testing::TestParamInfo<SplitCase>& param) {
                             return param.param.name;
                         });

}  // namespace
