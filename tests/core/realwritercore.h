#pragma once
// The recording core with the program's own writers (WAV, MP3) writing into a scratch folder,
// fed through a scripted ring one block at a time with a clock that moves one block's time per
// block: what reaches the file is read back from disk. 8000 Hz stereo, blocks of 1/8 s.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/blockprocessor.h"
#include "core/recordingcontroller.h"
#include "coredoubles.h"
#include "scratchdir.h"
#include "settings/settings.h"

class RealWriterCore : public ::testing::Test {
protected:
    static constexpr uint32_t kRate = 8000;
    static constexpr uint32_t kFrameBytes = 4;
    static constexpr uint32_t kBlock = kRate / 8 * kFrameBytes;
    static constexpr uint32_t kSecond = kRate * kFrameBytes;

    RealWriterCore();

    // Feeds data block by block (the last piece may be shorter), one event per block; the
    // clock moves on by each block's length.
    void feed(const std::vector<uint8_t>& data);
    // Stop, then one more block (quiet()), which is still written before the file is closed.
    void stopWithOneMoreBlock();

    // The stream fed so far, for comparing what the files hold against.
    const std::vector<uint8_t>& fed() const { return fed_; }
    // Stereo frames of a counting pattern below any usual threshold (peaks under 1600),
    // continuing the frame count of everything made before: no stretch of the stream repeats.
    std::vector<uint8_t> quiet(double seconds);
    // The same, loud: every sample 10000 or more from silence, of either sign.
    std::vector<uint8_t> loud(double seconds);

    // The data chunk of a finished WAV file, after checking that its sizes describe it.
    std::vector<uint8_t> wavData(const std::string& name);
    std::string path(const std::string& name) const { return scratch.file(name); }

    ScratchDir scratch;
    Settings settings;
    const Config& config = settings.record();
    WaveFormat format = makeCaptureFormat(kRate, 2);
    RingLayout layout{kBlock, kBlock* kRingBlocks, {}};
    FakeView view;
    FakeMessages messages;
    FakeClock clock;
    ScriptedRing ring{layout};
    RecordingController controller{settings, format, view, messages, clock, codecTableWriters()};
    BlockProcessor processor{settings, format, view, clock, controller};

private:
    std::vector<uint8_t> frames(double seconds, bool loudOnes);
    std::vector<uint8_t> fed_;
    uint32_t frameCount_ = 0;
};

// The bytes of data from offset on, count of them (to the end when count is npos).
std::vector<uint8_t> slice(const std::vector<uint8_t>& data, size_t offset,
                           size_t count = std::string::npos);
std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> pieces);
