/*
 * Makes numbered audio, passes it through the recording core and reads the result back from disk.
 * Tests take samples from quiet() or loud() and give them to feed(), which hands over a block,
 * raises a processor event and moves the clock. wavData() can then be compared with the bytes kept
 * in fed_.
 */
#include "realwritercore.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

// The low byte comes first. The top byte is made unsigned before the shift, since a set high bit
// would not fit a signed int. b must reach at least to at + 3.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// A negative sample keeps its two's complement bits: -2 is stored as FE FF.
void putSample(std::vector<uint8_t>& out, int32_t sample) {
    const auto u = static_cast<uint16_t>(static_cast<int16_t>(sample));
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
}

}  // namespace

RealWriterCore::RealWriterCore() {
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.archiveDir = scratch.file("");
        r.pathDir = scratch.file("");
        r.codecIndex = 2;
        r.autoNameEnabled = true;
        r.autoNameExpression = "take";
    });
    processor.resetRing(&ring, layout);
}

void RealWriterCore::feed(const std::vector<uint8_t>& data) {
    for (size_t at = 0; at < data.size(); at += kBlock) {
        const size_t end = std::min(data.size(), at + kBlock);
        ring.feed({data.begin() + at, data.begin() + end});
        fed_.insert(fed_.end(), data.begin() + at, data.begin() + end);
        processor.event();
        // A full block of 4000 bytes moves the clock 125 ms; a last piece of 2000 bytes moves it
        // 62, as the division drops the half.
        clock.ms += static_cast<int64_t>(end - at) * 1000 / kSecond;
    }
}

void RealWriterCore::stopWithOneMoreBlock() {
    controller.StopClick();
    // 0.125 s is 1000 frames or 4000 bytes: exactly one block, so one event.
    feed(quiet(0.125));
}

std::vector<uint8_t> RealWriterCore::frames(double seconds, bool loudOnes) {
    const auto count = static_cast<uint32_t>(seconds * kRate);
    std::vector<uint8_t> out;
    out.reserve(count * kFrameBytes);
    for (uint32_t i = 0; i < count; ++i, ++frameCount_) {
        // Left counts the frames, right counts the runs of the left: together they name the
        // frame for hours of audio.
        if (loudOnes) {
            // Frame 25000 gives left 15000 and right -10002, both within 16 bits.
            putSample(out, 10000 + static_cast<int32_t>(frameCount_ % 10000));
            putSample(out, -10000 - static_cast<int32_t>(frameCount_ / 10000 % 10000));
        } else {
            putSample(out, static_cast<int32_t>(frameCount_ % 1600));
            putSample(out, -static_cast<int32_t>(frameCount_ / 1600 % 1600));
        }
    }
    return out;
}

std::vector<uint8_t> RealWriterCore::quiet(double seconds) {
    return frames(seconds, false);
}

std::vector<uint8_t> RealWriterCore::loud(double seconds) {
    return frames(seconds, true);
}

std::vector<uint8_t> RealWriterCore::wavData(const std::string& name) {
    std::ifstream in(path(name), std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_GE(bytes.size(), 44u) << name;
    // EXPECT_GE does not end the function, so a short file must leave here before le32 reads past
    // its end.
    if (bytes.size() < 44) return {};
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8) << name;
    EXPECT_EQ(le32(bytes, 40), bytes.size() - 44) << name;
    return {bytes.begin() + 44, bytes.end()};
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& data, size_t offset, size_t count) {
    offset = std::min(offset, data.size());
    // Cutting count to what is left keeps offset + count from overflowing when count is npos.
    count = std::min(count, data.size() - offset);
    return {data.begin() + static_cast<std::ptrdiff_t>(offset),
            data.begin() + static_cast<std::ptrdiff_t>(offset + count)};
}

std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> pieces) {
    std::vector<uint8_t> all;
    for (const auto& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
    return all;
}
