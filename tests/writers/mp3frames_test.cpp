#include <gtest/gtest.h>

#include <vector>

#include "writers/mp3frames.h"

namespace {

TEST(WritersMp3Frames, FrameLengthFromTheHeader) {
    struct Case {
        uint8_t header[4];
        size_t length;
    };
    const Case cases[] = {
        {{0xFF, 0xFB, 0x90, 0x64}, 417},  // MPEG-1, 128 kbit/s, 44100 Hz
        {{0xFF, 0xFA, 0x92, 0x64}, 418},  // the same with CRC and a padding byte
        {{0xFF, 0xFB, 0xE4, 0x00}, 960},  // MPEG-1, 320 kbit/s, 48000 Hz
        {{0xFF, 0xF3, 0x90, 0xC4}, 261},  // MPEG-2, 80 kbit/s, 22050 Hz
        {{0xFF, 0xE3, 0x98, 0xC4}, 720},  // MPEG-2.5, 80 kbit/s, 8000 Hz
        {{0xFF, 0xFD, 0x90, 0x64}, 0},    // Layer II
        {{0xFF, 0xFB, 0x00, 0x64}, 0},    // free bitrate
        {{0xFF, 0xFB, 0xF0, 0x64}, 0},    // bad bitrate
        {{0xFF, 0xFB, 0x9C, 0x64}, 0},    // reserved sample rate
        {{0xFF, 0xEB, 0x90, 0x64}, 0},    // reserved version
        {{0x4C, 0x41, 0x4D, 0x45}, 0},    // no sync
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mp3FrameLength(c.header), c.length)
            << std::hex << int(c.header[0]) << " " << int(c.header[1]) << " " << int(c.header[2]);
    }
}

// However the stream is cut into pieces (as the encoder's output is, mid-frame), the tracker
// knows where the last whole frame ends; after a byte that is not a header it stops there.
TEST(WritersMp3Frames, TracksTheLastWholeFrameAcrossAnyPieceSize) {
    const uint8_t headers[][4] = {{0xFF, 0xFB, 0x90, 0x64}, {0xFF, 0xFB, 0x92, 0x64}};
    std::vector<uint8_t> stream;
    std::vector<size_t> boundaries{0};
    for (int i = 0; i < 7; ++i) {
        const uint8_t* h = headers[i % 2];
        stream.insert(stream.end(), h, h + 4);
        stream.resize(boundaries.back() + mp3FrameLength(h), 0x55);
        boundaries.push_back(stream.size());
    }
    const size_t frameBytes = stream.size();
    stream.insert(stream.end(), 600, 0x00);  // not a frame

    for (const size_t piece : {1, 2, 3, 5, 417, 418, 1000, 5000}) {
        SCOPED_TRACE(piece);
        Mp3FrameTracker tracker;
        for (size_t at = 0; at < stream.size(); at += piece) {
            const size_t n = std::min(piece, stream.size() - at);
            tracker.advance(stream.data() + at, n);
            const size_t seen = at + n;
            size_t expected = 0;
            for (size_t b : boundaries) {
                if (b <= seen) expected = b;
            }
            ASSERT_EQ(tracker.wholeFramesEnd(), expected) << "after " << seen << " bytes";
        }
        EXPECT_EQ(tracker.wholeFramesEnd(), frameBytes);
        EXPECT_EQ(tracker.streamBytes(), stream.size());
    }
}

}  // namespace
