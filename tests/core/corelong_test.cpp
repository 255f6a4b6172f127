// Hours of audio through the whole chain (capture -> block processing -> controller -> real
// writer), fed through the unclocked pipe source of a sound server of the test's own as fast as
// the chain takes it: a WAV recording of more than 4 GiB rolls over into a next part with every
// byte in order, and three hours of MP3 report their true duration.
//
// Threads: the test's main thread owns the recorder and processes its events; a feeder thread
// writes into the line's FIFO and reads the ring's byte count (which has its own lock) to stay
// within what the server keeps for a reader that is behind.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <thread>

#include "headlessrecorder.h"
#include "privatepulse.h"
#include "testservers.h"

namespace {

namespace fs = std::filesystem;

// Sample number n (counted over the whole recording, 16-bit samples) of the fed pattern.
inline uint16_t patternSample(uint64_t n) {
    return static_cast<uint16_t>(n * 7919u + 5u);
}

// Fills bytes with the pattern from sample `first` on.
void fillPattern(std::vector<uint8_t>& bytes, uint64_t first) {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const uint16_t v = patternSample(first + i / 2);
        bytes[i] = static_cast<uint8_t>(v);
        bytes[i + 1] = static_cast<uint8_t>(v >> 8);
    }
}

// Compares a recording's data, taken in pieces in order, with the pattern from its first
// non-zero sample on (what the ring held before the first fed byte is silence), up to `samples`.
struct PatternCheck {
    explicit PatternCheck(uint64_t samples) : limit(samples) {}

    void take(const uint8_t* data, size_t bytes) {
        size_t at = 0;
        if (!started) {
            while (at + 1 < bytes && data[at] == 0 && data[at + 1] == 0) at += 2;
            if (at + 1 >= bytes) return;
            started = true;
        }
        const uint64_t count = std::min<uint64_t>((bytes - at) / 2, limit - std::min(limit, sample));
        expected.resize(static_cast<size_t>(count * 2));
        fillPattern(expected, sample);
        if (std::memcmp(expected.data(), data + at, expected.size()) != 0) {
            for (size_t i = 0; i < expected.size(); i += 2) {
                if (expected[i] == data[at + i] && expected[i + 1] == data[at + i + 1]) continue;
                if (mismatches++ != 0) continue;
                firstMismatch = sample + i / 2;
                // Silence put in where audio belongs shows as zeros here.
                for (size_t z = i; z + 1 < expected.size() && data[at + z] == 0 && data[at + z + 1] == 0; z += 2)
                    ++zerosAtMismatch;
            }
        }
        sample += (bytes - at) / 2;
    }

    uint64_t limit;
    uint64_t sample = 0;  // of the pattern, once it has started
    bool started = false;
    uint64_t mismatches = 0;
    uint64_t firstMismatch = 0;
    uint64_t zerosAtMismatch = 0;
    std::vector<uint8_t> expected;
};

// Feeds `total` bytes made by `make(chunk, offset)` into the line, never more than `window`
// bytes ahead of what the ring has taken in.
class PacedFeeder {
public:
    using Maker = std::function<void(std::vector<uint8_t>&, uint64_t offset)>;
    PacedFeeder(const PrivatePulse& server, const CaptureStream& ring, uint64_t total,
                uint64_t window, Maker make)
        : total_(total),
          thread_([&server, &ring, total, window, make = std::move(make), this] {
              const uint64_t base = ring.BytesCaptured();
              std::vector<uint8_t> chunk(64 * 1024);
              while (fed_ < total && !failed_) {
                  while (fed_ - std::min<uint64_t>(fed_, ring.BytesCaptured() - base) > window)
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  chunk.resize(static_cast<size_t>(std::min<uint64_t>(64 * 1024, total - fed_)));
                  make(chunk, fed_);
                  if (!server.writeToLine(chunk)) failed_ = true;
                  fed_ += chunk.size();
              }
          }) {}
    ~PacedFeeder() { thread_.join(); }
    bool done() const { return fed_ == total_ || failed_; }
    bool failed() const { return failed_; }
    uint64_t fed() const { return fed_; }

private:
    uint64_t total_ = 0;
    std::atomic<uint64_t> fed_{0};
    std::atomic<bool> failed_{false};
    std::thread thread_;
};

class CoreLong : public ::testing::Test {
protected:
    void start(const PrivatePulse::Devices& devices, int codecIndex) {
        ASSERT_TRUE(server.start(devices));
        settings.edit(SettingsPart::All, [&](Config& r) {
            r.codecIndex = codecIndex;
            r.autoNameExpression = "long";
        });
        recorder = std::make_unique<HeadlessRecorder>(settings);
        recorder->openCapture("line", makeCaptureFormat(static_cast<uint32_t>(devices.lineRate),
                                                        static_cast<uint16_t>(devices.lineChannels)));
        recorder->controller().StartClick();
        ASSERT_TRUE(recorder->controller().state().recordingActive);
    }

    // Feeds total bytes, waits until the ring has them all, then stops the recording.
    void feedAndStop(uint64_t total, uint64_t window, PacedFeeder::Maker make) {
        const CaptureStream& ring = *recorder->session().buffer();
        const uint64_t before = ring.BytesCaptured();
        {
            PacedFeeder feeder(server, ring, total, window, std::move(make));
            const bool fedAll = recorder->runUntil(
                [&] { return feeder.failed() || ring.BytesCaptured() - before >= total; },
                30 * 60 * 1000);
            ASSERT_FALSE(feeder.failed());
            ASSERT_TRUE(fedAll) << "fed " << feeder.fed() << " of " << total;
        }
        ASSERT_TRUE(recorder->stopAndWait(60000));
        EXPECT_EQ(recorder->session().bytesLost(), 0u);
        EXPECT_TRUE(recorder->messages.empty());
    }

    std::vector<fs::path> files(const std::string& extension) const {
        return folder.files(extension);
    }

    PrivatePulse server;
    Settings settings;
    const Config& config = settings.record();
    RecordingFolder folder{settings, "long"};
    std::unique_ptr<HeadlessRecorder> recorder;
};

uint32_t le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

TEST_F(CoreLong, WavBeyondFourGibibytesRollsOverWithEveryByteInOrder) {
    REQUIRE_TEST_SERVERS();
    start(PrivatePulse::Devices{}, 2);
    const uint64_t total = (uint64_t(4) << 30) + (uint64_t(64) << 20);
    feedAndStop(total, 1u << 20, [](std::vector<uint8_t>& chunk, uint64_t offset) {
        fillPattern(chunk, offset / 2);
    });

    const auto parts = files("wav");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[1].filename(), "long_part1.wav");
    PatternCheck check(total / 2);
    for (const auto& part : parts) {
        std::ifstream in(part, std::ios::binary);
        std::vector<uint8_t> header(44);
        in.read(reinterpret_cast<char*>(header.data()), 44);
        const uint64_t size = fs::file_size(part);
        ASSERT_EQ(le32(&header[4]), size - 8) << part;
        ASSERT_EQ(le32(&header[40]), size - 44) << part;
        if (part == parts[0]) {
            EXPECT_GT(size, (uint64_t(4) << 30) - (uint64_t(1) << 20));
        }
        std::vector<uint8_t> buffer(8 << 20);
        while (in) {
            in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
            check.take(buffer.data(), static_cast<size_t>(in.gcount()));
        }
    }
    EXPECT_EQ(check.mismatches, 0u) << "first at sample " << check.firstMismatch << ", where "
                                    << check.zerosAtMismatch << " zero samples follow";
    // Every byte fed is there but the end of the last block, which Stop leaves in the ring.
    const uint32_t block = ringLayoutFor(makeCaptureFormat(44100, 2)).blockSize;
    EXPECT_GE(check.sample, (total - block) / 2);
}

TEST_F(CoreLong, ThreeHoursOfMp3ReportTheirTrueDuration) {
    REQUIRE_TEST_SERVERS();
    // 16000 Hz mono keeps three hours to 346 MB through the server and an encoder that keeps up.
    PrivatePulse::Devices devices;
    devices.lineRate = 16000;
    devices.lineChannels = 1;
    settings.edit(SettingsPart::All, [&](Config& r) { r.mp3Mode = 3; });  // mono
    start(devices, 0);
    const uint64_t total = uint64_t(3 * 3600) * 16000 * 2;
    feedAndStop(total, 64 * 1024, [](std::vector<uint8_t>& chunk, uint64_t offset) {
        for (size_t i = 0; i + 1 < chunk.size(); i += 2) {
            const uint64_t n = (offset + i) / 2;
            const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * n / 16000));
            chunk[i] = static_cast<uint8_t>(v);
            chunk[i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
        }
    });

    const auto written = files("mp3");
    ASSERT_EQ(written.size(), 1u);
    std::string reported, raw;
    ASSERT_EQ(testservers::run("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                   written[0].string() + "'",
                               &reported),
              0);
    ASSERT_EQ(testservers::run("ffmpeg -v error -i '" + written[0].string() +
                                   "' -f s16le -ac 1 -ar 16000 - | wc -c",
                               &raw),
              0);
    const double decoded = std::stod(raw) / 2 / 16000;
    // Every whole block fed is in the file (Stop leaves the last partial block in the ring).
    const uint32_t block = ringLayoutFor(makeCaptureFormat(16000, 1)).blockSize;
    EXPECT_GE(decoded, static_cast<double>(total / block * block) / 2 / 16000 - 0.01);
    // The Info tag's duration counts whole frames; the decoder leaves out the encoder's delay
    // (576 + 529 samples) and the last frame's padding (under 576): less than three 576-sample
    // frames at this rate.
    EXPECT_NEAR(std::stod(reported), decoded, 3 * 576 / 16000.0);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
