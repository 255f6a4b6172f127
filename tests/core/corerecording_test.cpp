// Recordings made headless through the whole chain against the private sound server: data fed
// into the pipe source "line" -> capture ring -> block processing -> controller -> real writer
// -> file, checked by reading the file back (WAV bytes) or decoding it (ffmpeg).
//
// Threads: the test's main thread owns the recorder and processes its events; a LineFeeder's
// thread only writes into the line's FIFO and publishes its progress through atomics.

#include <gtest/gtest.h>

#include <unistd.h>
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "headlessrecorder.h"
#include "testservers.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 44100;
constexpr int kFrameBytes = 4;  // 16-bit stereo, as the pipe source delivers it

std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

// The data chunk of a finished WAV file; fails the test on a broken header.
std::vector<uint8_t> wavData(const fs::path& path) {
    const auto bytes = readFile(path);
    EXPECT_GE(bytes.size(), 44u) << path;
    if (bytes.size() < 44) return {};
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(le32(&bytes[4]), bytes.size() - 8) << path;
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    const uint32_t size = le32(&bytes[40]);
    EXPECT_EQ(size, bytes.size() - 44) << path;
    return {bytes.begin() + 44, bytes.begin() + 44 + std::min<size_t>(size, bytes.size() - 44)};
}

size_t find(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle) {
    auto at = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    return at == haystack.end() ? std::string::npos : size_t(at - haystack.begin());
}

// Feeds data into the line in chunks of chunkMs of audio, one every periodMs (real time when
// equal), from a thread of its own so the main thread keeps processing blocks. The first write
// holds at least kLeadMs: a PipeWire line is read at the graph's pace and plays silence
// whenever its FIFO runs dry, so a feeder thread that a busy machine wakes late must not
// leave a gap in the middle of what it feeds. (The FIFO holds about 370 ms.)
class LineFeeder {
public:
    static constexpr int kLeadMs = 300;

    LineFeeder(std::vector<uint8_t> data, int chunkMs, int periodMs)
        : thread_([data = std::move(data), chunkMs, periodMs, this] {
              const size_t chunk = size_t(kRate) * chunkMs / 1000 * kFrameBytes;
              const size_t lead = std::max(chunk, size_t(kRate) * kLeadMs / 1000 * kFrameBytes);
              auto next = std::chrono::steady_clock::now();
              try {
                  for (size_t at = 0, end = 0; at < data.size(); at = end) {
                      end = std::min(data.size(), at + (at == 0 ? lead : chunk));
                      testservers::writeToLine({data.begin() + at, data.begin() + end},
                                               end == data.size());
                      next += std::chrono::milliseconds(periodMs);
                      if (periodMs > 0) std::this_thread::sleep_until(next);
                  }
              } catch (const std::exception&) {
                  failed_ = true;
              }
              done_ = true;
          }) {}
    ~LineFeeder() { thread_.join(); }
    bool done() const { return done_; }
    bool failed() const { return failed_; }

private:
    std::atomic<bool> done_{false};
    std::atomic<bool> failed_{false};
    std::thread thread_;
};

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

constexpr int kWav = 2;
constexpr int kFlac = 3;
constexpr int kOpus = 4;
const char* const kExtensions[] = {"mp3", "wma", "wav", "flac", "opus"};

std::string formatName(const ::testing::TestParamInfo<int>& tested) {
    static const char* const kNames[] = {"MP3", "WMA", "WAV", "FLAC", "Opus"};
    return kNames[tested.param];
}

// The audio of a recording as 16-bit stereo at kRate: a WAV's data chunk as it is, any other
// file decoded by ffmpeg (a FLAC gives back exactly what was written).
std::vector<uint8_t> stereoPcm(const fs::path& file) {
    if (file.extension() == ".wav") return wavData(file);
    const fs::path raw = file.string() + ".raw";
    const int status = testservers::run("ffmpeg -v error -y -i '" + file.string() +
                                        "' -f s16le -ac 2 -ar 44100 '" + raw.string() + "'");
    EXPECT_EQ(status, 0) << file;
    auto bytes = readFile(raw);
    fs::remove(raw);
    return bytes;
}

class CoreEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TEST_SERVERS();
        settings.edit(SettingsPart::All, [&](Config& r) { r.codecIndex = 2; });
        recorder = std::make_unique<HeadlessRecorder>(settings);
        recorder->openCapture("line", makeCaptureFormat(kRate, 2));
        // The stream runs once the ring receives anything (idle line: real-time silence).
        ASSERT_TRUE(recorder->runUntil([&] { return recorder->bytesCaptured() > 0; }, 15000));
    }

    // Runs until the feeder is done and another `afterMs` of audio has reached the ring.
    // fedBytes counts the line's stereo frames; ringFrameBytes is the ring's frame (2 for mono).
    void runPast(const LineFeeder& feeder, uint64_t capturedBefore, size_t fedBytes, int afterMs,
                 int ringFrameBytes = kFrameBytes) {
        const uint64_t target = capturedBefore + fedBytes / kFrameBytes * ringFrameBytes +
                                uint64_t(kRate) * afterMs / 1000 * ringFrameBytes;
        ASSERT_TRUE(recorder->runUntil(
            [&] { return feeder.done() && recorder->bytesCaptured() >= target; }, 60000));
        ASSERT_FALSE(feeder.failed());
    }

    void stopRecording() { ASSERT_TRUE(recorder->stopAndWait()); }
    std::vector<fs::path> files(const std::string& extension) const {
        return folder.files(extension);
    }

    Settings settings;
    const Config& config = settings.record();
    RecordingFolder folder{
        settings,
        std::string("e2e-") + ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    std::unique_ptr<HeadlessRecorder> recorder;
};

// The capture ran before the recording started: when the line was taken as idle before the
// pattern came, its silence is still waiting in the ring and stands before the pattern in the
// file, so the recording ends once the pattern's end is in the file. The feed is noise, whose
// end appears nowhere else in it.
TEST_F(CoreEndToEnd, WavHoldsExactlyWhatWasFed) {
    // Three seconds at once: more than the ring holds, so the server's queue carries the rest.
    const auto fed = testservers::noise(3 * kRate, 2, 17);
    recorder->controller().StartClick();
    const uint64_t before = recorder->bytesCaptured();
    {
        LineFeeder feeder(fed, 3000, 0);
        runPast(feeder, before, fed.size(), 500);
        const std::vector<uint8_t> end(fed.end() - 4096, fed.end());
        ASSERT_TRUE(recorder->runUntil(
            [&] {
                const auto wav = files("wav");
                return wav.size() == 1 && find(readFile(wav[0]), end) != std::string::npos;
            },
            60000));
    }
    stopRecording();

    const auto written = files("wav");
    ASSERT_EQ(written.size(), 1u);
    const auto data = wavData(written[0]);
    const size_t at = find(data, fed);
    EXPECT_NE(at, std::string::npos) << "the fed pattern is not in the file contiguously";
    EXPECT_EQ(at % kFrameBytes, 0u);
    EXPECT_EQ(recorder->session().bytesLost(), 0u);
    EXPECT_TRUE(recorder->messages.empty());
    EXPECT_EQ(recorder->controller().state().lastFileName, written[0].string());
}

// In each lossless format the parts join to the fed pattern with nothing missing or repeated.
// Opus's parts hold a tone whose length, joined, is the fed one within a frame per part.
class CoreEndToEndSplitter : public CoreEndToEnd, public ::testing::WithParamInterface<int> {};

TEST_P(CoreEndToEndSplitter, PartsJoinWithoutAMissingOrRepeatedSample) {
    const int codec = GetParam();
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.codecIndex = codec;
        r.splitterEnabled = true;
        r.splitterTimeLimit = 2;
        r.autoNameExpression = "split-NUM";
    });
    // Fed a little faster than real time, so the line never runs dry between chunks.
    const auto fed = codec == kOpus ? testservers::sine(1000, 7.5, kRate, 2, 16000)
                                    : testservers::pattern(size_t(7.5 * kRate), 2, 3);
    recorder->controller().StartClick();
    const uint64_t before = recorder->bytesCaptured();
    {
        LineFeeder feeder(fed, 100, 80);
        runPast(feeder, before, fed.size(), 500);
    }
    stopRecording();

    const auto parts = files(kExtensions[codec]);
    ASSERT_GE(parts.size(), 2u);
    std::vector<uint8_t> joined;
    std::vector<size_t> joins;
    for (const auto& part : parts) {
        const auto data = stereoPcm(part);
        EXPECT_FALSE(data.empty()) << part;
        joined.insert(joined.end(), data.begin(), data.end());
        joins.push_back(joined.size());
    }
    EXPECT_TRUE(recorder->messages.empty());
    if (codec == kOpus) {
        // The loud stretch, from the first to the last sample above half the amplitude.
        size_t first = joined.size(), last = 0;
        for (size_t i = 0; i + 1 < joined.size(); i += 2) {
            if (std::abs(int16_t(joined[i] | joined[i + 1] << 8)) > 8000) {
                first = std::min(first, i);
                last = i;
            }
        }
        ASSERT_LT(first, last);
        const double seconds = double(last - first) / kFrameBytes / kRate;
        EXPECT_NEAR(seconds, 7.5, 0.02 * double(parts.size()));
        return;
    }
    const size_t at = find(joined, fed);
    ASSERT_NE(at, std::string::npos) << "the fed pattern is not contiguous across the parts";
    // At least one join lies inside the pattern.
    EXPECT_TRUE(std::any_of(joins.begin(), joins.end() - 1,
                            [&](size_t j) { return j > at && j < at + fed.size(); }));
}

// FLAC from the line at the lowest, the default and the highest compression, in stereo and in
// mono: decoded, the file holds what was fed byte for byte. Both channels of the feed are alike,
// so PulseAudio's mono capture takes each frame's one value unchanged; PipeWire's channel mixer
// scales what it folds to mono, so there the mono rows have no exact value to look for (the
// writer's own tests hold mono sample for sample).
struct FlacLineCase {
    const char* name;
    int level;
    uint16_t channels;
};

void PrintTo(const FlacLineCase& c, std::ostream* out) {
    *out << c.name;
}

class CoreEndToEndFlac : public CoreEndToEnd, public ::testing::WithParamInterface<FlacLineCase> {};

TEST_P(CoreEndToEndFlac, HoldsWhatWasFedByteForByte) {
    const FlacLineCase& c = GetParam();
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.codecIndex = kFlac;
        r.flacCompression = c.level;
    });
    if (c.channels == 1) {
        if (testservers::soundServer() == "pipewire") GTEST_SKIP() << "PipeWire scales a fold";
        recorder->session().reconfig(kRate, 1);
        const uint64_t start = recorder->bytesCaptured();
        ASSERT_TRUE(recorder->runUntil([&] { return recorder->bytesCaptured() > start; }, 15000));
    }
    const auto mono = testservers::pattern(size_t(1.5 * kRate), 1, 17);
    std::vector<uint8_t> fed;
    for (size_t i = 0; i + 1 < mono.size(); i += 2)
        fed.insert(fed.end(), {mono[i], mono[i + 1], mono[i], mono[i + 1]});
    recorder->controller().StartClick();
    const uint64_t before = recorder->bytesCaptured();
    {
        LineFeeder feeder(fed, 100, 80);
        runPast(feeder, before, fed.size(), 500, 2 * c.channels);
    }
    stopRecording();

    const auto written = files("flac");
    ASSERT_EQ(written.size(), 1u);
    const fs::path raw = written[0].string() + ".raw";
    ASSERT_EQ(testservers::run("ffmpeg -v error -y -i '" + written[0].string() + "' -f s16le '" +
                               raw.string() + "'"),
              0);
    const auto decoded = readFile(raw);
    const auto& expected = c.channels == 1 ? mono : fed;
    EXPECT_NE(find(decoded, expected), std::string::npos)
        << "the fed pattern is not in the decoded file";
    EXPECT_TRUE(recorder->messages.empty());
}

INSTANTIATE_TEST_SUITE_P(CoreEndToEnd, CoreEndToEndFlac,
                         ::testing::Values(FlacLineCase{"Level0Stereo", 0, 2},
                                           FlacLineCase{"Level5Stereo", 5, 2},
                                           FlacLineCase{"Level8Stereo", 8, 2},
                                           FlacLineCase{"Level0Mono", 0, 1},
                                           FlacLineCase{"Level8Mono", 8, 1}),
                         [](const auto& test) { return std::string(test.param.name); });

INSTANTIATE_TEST_SUITE_P(CoreEndToEnd, CoreEndToEndSplitter, ::testing::Values(kWav, kFlac, kOpus),
                         formatName);

// True windows (10 ms) where the peak passes level.
std::vector<bool> loudWindows(const std::vector<uint8_t>& stereo, int level) {
    const size_t window = kRate / 100 * kFrameBytes;
    std::vector<bool> loud;
    for (size_t at = 0; at + window <= stereo.size(); at += window) {
        int peak = 0;
        for (size_t i = at; i < at + window; i += 2) {
            const int s = int16_t(stereo[i] | stereo[i + 1] << 8);
            peak = std::max(peak, std::abs(s));
        }
        loud.push_back(peak > level);
    }
    return loud;
}

int loudRuns(const std::vector<bool>& loud) {
    int runs = 0;
    for (size_t i = 0; i < loud.size(); ++i) {
        if (loud[i] && (i == 0 || !loud[i - 1])) ++runs;
    }
    return runs;
}

class CoreEndToEndVox : public CoreEndToEnd, public ::testing::WithParamInterface<int> {};

TEST_P(CoreEndToEndVox, StopAndNewTrackGivesOneFilePerTone) {
    const int codec = GetParam();
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.codecIndex = codec;
        r.voxEnabled = true;
        r.voxThreshold = 2000;
        r.voxSilence = 1;
        r.voxAction = 2;
        r.autoNameExpression = "vox-NUM";
    });
    const auto tone = testservers::sine(440, 1.0, kRate, 2, 12000);
    const auto quiet = std::vector<uint8_t>(size_t(2.5 * kRate) * kFrameBytes, 0);
    const auto fed = concat({quiet, tone, quiet, tone, quiet});
    recorder->controller().StartClick();
    const uint64_t before = recorder->bytesCaptured();
    {
        // Slightly ahead of real time, so the line never runs dry inside a tone.
        LineFeeder feeder(fed, 100, 85);
        runPast(feeder, before, fed.size(), 0);
    }
    stopRecording();

    const auto tracks = files(kExtensions[codec]);
    ASSERT_EQ(tracks.size(), 2u);
    for (const auto& track : tracks) {
        const auto loud = loudWindows(stereoPcm(track), 6000);
        EXPECT_EQ(loudRuns(loud), 1) << track;
        const auto count = std::count(loud.begin(), loud.end(), true);
        EXPECT_GE(count, 95) << track;  // the whole second of tone
        EXPECT_LE(count, 101) << track;
    }
    EXPECT_TRUE(recorder->messages.empty());
}

INSTANTIATE_TEST_SUITE_P(CoreEndToEnd, CoreEndToEndVox, ::testing::Values(kWav, kFlac, kOpus),
                         formatName);

// Stereo frames counting from `first`: quiet ones (peaks under 1024) or loud ones (10000 and
// more from silence). Left and right together name the frame, so nothing in a feed repeats.
std::vector<uint8_t> countingFrames(uint32_t first, size_t frames, bool loud) {
    std::vector<uint8_t> out;
    out.reserve(frames * kFrameBytes);
    const auto put = [&out](int32_t sample) {
        const auto u = static_cast<uint16_t>(static_cast<int16_t>(sample));
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>(u >> 8));
    };
    for (uint32_t i = first; i < first + frames; ++i) {
        if (loud) {
            put(10000 + int32_t(i % 10000));
            put(-10000 - int32_t(i / 10000 % 10000));
        } else {
            put(int32_t(i % 1024));
            put(-int32_t(i / 1024 % 1024));
        }
    }
    return out;
}

// The pre-roll through the real capture: the file VOX starts begins with the two seconds of
// quiet before the read that passed the threshold, then runs on without a break. On a busy
// machine one read may take in up to a ring's worth of blocks, so the quiet part is longer
// than the pre-roll and a full ring together.
TEST_F(CoreEndToEnd, VoxPrerollStartsTheFileTwoSecondsBeforeTheSound) {
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.voxEnabled = true;
        r.voxThreshold = 2000;
        r.voxSilence = 2;
        r.voxAction = 1;
        r.prerollSeconds = 2;
        r.autoNameExpression = "vox";
    });
    const auto quietFrames = size_t(4.5 * kRate);
    const auto quiet = countingFrames(0, quietFrames, false);
    const auto fed = concat({quiet, countingFrames(uint32_t(quietFrames), kRate, true)});
    recorder->controller().StartClick();
    const uint64_t before = recorder->bytesCaptured();
    {
        // All at once, like the exact WAV test: a feeder thread woken late on a busy machine
        // must not let the line run dry and put silence between the samples compared here.
        LineFeeder feeder(fed, 4000, 0);
        runPast(feeder, before, fed.size(), 300);
        // Captured is not yet processed: Stop ends the listening for what is still unread.
        const std::vector<uint8_t> end(fed.end() - 4096, fed.end());
        ASSERT_TRUE(recorder->runUntil(
            [&] {
                const auto wav = files("wav");
                return wav.size() == 1 && find(readFile(wav[0]), end) != std::string::npos;
            },
            60000));
    }
    stopRecording();

    const auto written = files("wav");
    ASSERT_EQ(written.size(), 1u);
    const auto data = wavData(written[0]);
    ASSERT_GE(data.size(), 64u);
    const size_t from = find(fed, std::vector<uint8_t>(data.begin(), data.begin() + 64));
    ASSERT_NE(from, std::string::npos)
        << "the file does not begin with what was fed; lost " << recorder->session().bytesLost()
        << ", leading zero bytes "
        << std::find_if(data.begin(), data.end(), [](uint8_t b) { return b != 0; }) - data.begin()
        << ", the feed found at " << find(data, std::vector<uint8_t>(fed.begin(), fed.begin() + 64))
        << " of " << data.size();
    EXPECT_EQ(from % kFrameBytes, 0u);
    // From there on the rest of the feed, sample for sample.
    ASSERT_GE(data.size(), fed.size() - from);
    EXPECT_TRUE(std::equal(fed.begin() + from, fed.end(), data.begin()));
    // Two seconds of quiet, then the read with the sound in it.
    const size_t twoSeconds = 2 * kRate * kFrameBytes;
    const size_t ring = ringLayoutFor(makeCaptureFormat(kRate, 2)).ringSize;
    EXPECT_GE(quiet.size() - from, twoSeconds);
    EXPECT_LT(quiet.size() - from, twoSeconds + ring);
    EXPECT_EQ(recorder->session().bytesLost(), 0u);
    EXPECT_TRUE(recorder->messages.empty());
}

TEST_F(CoreEndToEnd, AutoStopEndsARecordingOfAnIdleLine) {
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.autoStopEnabled = true;
        r.autoStopSeconds = 1;
    });
    recorder->controller().StartClick();
    ASSERT_TRUE(
        recorder->runUntil([&] { return !recorder->controller().state().recordingActive; }, 15000));
    const auto written = files("wav");
    ASSERT_EQ(written.size(), 1u);
    // More than one whole second, of the real-time silence that an idle line gives.
    const auto data = wavData(written[0]);
    EXPECT_GE(data.size(), size_t(kRate) * kFrameBytes * 19 / 10);
    EXPECT_EQ(recorder->statuses.back(), "Ready!");
}

// Decodes a file to 16-bit mono at kRate with ffmpeg.
std::vector<int16_t> decode(const fs::path& file) {
    const fs::path raw = file.string() + ".raw";
    const int status = testservers::run("ffmpeg -v error -y -i '" + file.string() +
                                        "' -f s16le -ac 1 -ar 44100 '" + raw.string() + "'");
    EXPECT_EQ(status, 0) << file;
    const auto bytes = readFile(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    return samples;
}

class CoreEndToEndFormats : public CoreEndToEnd, public ::testing::WithParamInterface<int> {};

TEST_P(CoreEndToEndFormats, RecordingDecodesToTheTone) {
    settings.edit(SettingsPart::All, [&](Config& r) { r.codecIndex = GetParam(); });
    const auto tone = testservers::sine(1000, 2.0, kRate, 2, 16000);
    recorder->controller().StartClick();
    ASSERT_TRUE(recorder->controller().state().recordingActive) << recorder->messages.size();
    const uint64_t before = recorder->bytesCaptured();
    {
        LineFeeder feeder(tone, 100, 90);
        runPast(feeder, before, tone.size(), 500);
    }
    stopRecording();
    EXPECT_TRUE(recorder->messages.empty());

    const auto written = files(kExtensions[GetParam()]);
    ASSERT_EQ(written.size(), 1u);
    const auto samples = decode(written[0]);

    // The loud stretch: from the first to the last sample above half the amplitude.
    size_t first = samples.size(), last = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > 8000) {
            first = std::min(first, i);
            last = i;
        }
    }
    ASSERT_LT(first, last);
    const double seconds = double(last - first) / kRate;
    EXPECT_NEAR(seconds, 2.0, 0.1);

    // Level and frequency over the middle of the tone, away from codec edges.
    const size_t from = first + kRate / 4, to = last - kRate / 4;
    double energy = 0;
    int crossings = 0;
    for (size_t i = from; i < to; ++i) {
        energy += double(samples[i]) * samples[i];
        if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    }
    const double rms = std::sqrt(energy / double(to - from));
    EXPECT_NEAR(rms, 16000 / std::sqrt(2.0), 16000 * 0.1);
    const double hz = crossings / 2.0 / (double(to - from) / kRate);
    EXPECT_NEAR(hz, 1000, 20);
}

INSTANTIATE_TEST_SUITE_P(CoreEndToEnd, CoreEndToEndFormats,
                         ::testing::Values(0, 1, kWav, kFlac, kOpus), formatName);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
