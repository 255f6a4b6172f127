// Ring sizing and notification offsets for the capture formats.

#include <gtest/gtest.h>

#include "common/audioformat.h"

namespace {

struct LayoutCase {
    uint32_t rate;
    uint16_t channels;
    uint32_t blockSize;
    uint32_t ringSize;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.rate << " Hz, " << c.channels << " ch";
}

class CaptureLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// A block is an eighth of the byte rate, cut to whole frames, and the ring is 16 blocks: 22050 Hz
// mono runs at 44100 bytes per second, an eighth is 5512.5, so the block is 5512 and the ring 16 *
// 5512 = 88192.
INSTANTIATE_TEST_SUITE_P(
    Capture, CaptureLayoutTest,
    ::testing::Values(LayoutCase{44100, 2, 22048, 352768},  // 22050 cut to whole frames
                      LayoutCase{48000, 2, 24000, 384000}, LayoutCase{22050, 1, 5512, 88192},
                      LayoutCase{8000, 1, 2000, 32000},
                      // Below 8192 bytes per second the block is 1024 bytes.
                      LayoutCase{4000, 1, 1024, 16384}, LayoutCase{2000, 2, 1024, 16384},
                      LayoutCase{1000, 1, 1024, 16384}),
    [](const auto& testCase) {
        // gtest takes only letters, digits and underscores here, and names must be unique, so two
        // rows may not share both rate and channels.
        return std::to_string(testCase.param.rate) + "Hz" +
               std::to_string(testCase.param.channels) + "ch";
    });

TEST_P(CaptureLayoutTest, BlocksRingAndNotificationOffsets) {
    const LayoutCase& c = GetParam();
    const WaveFormat format = makeCaptureFormat(c.rate, c.channels);
    EXPECT_EQ(format.blockAlign, 2 * c.channels);
    EXPECT_EQ(format.byteRate, 2u * c.channels * c.rate);

    const RingLayout layout = ringLayoutFor(format);
    EXPECT_EQ(layout.blockSize, c.blockSize);
    EXPECT_EQ(layout.ringSize, c.ringSize);
    EXPECT_EQ(layout.blockSize % format.blockAlign, 0u);
    for (int i = 0; i < kRingBlocks; ++i)
        EXPECT_EQ(layout.notifyPositions[i], c.blockSize * (i + 1) - 1) << "position " << i;
    // With the loop above this ties kRingBlocks to the table: the last block must end on the
    // ring's last byte, 16383 for a ring of 16384.
    EXPECT_EQ(layout.notifyPositions[kRingBlocks - 1], c.ringSize - 1);
}

}  // namespace
