/*
 * Finds each Layer III frame's length from its 4-byte header and hops from header to header
 * through a stream that may be cut anywhere, skipping frame bodies unread.
 */
#include "writers/mp3frames.h"

size_t mp3FrameLength(const uint8_t* header) {
    static constexpr int kBitratesV1[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                            112, 128, 160, 192, 224, 256, 320, 0};
    static constexpr int kBitratesV2[16] = {0,  8,  16, 24,  32,  40,  48,  56,
                                            64, 80, 96, 112, 128, 144, 160, 0};
    // By the version field: 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1.
    static constexpr int kRates[4][4] = {
        {11025, 12000, 8000, 0}, {0, 0, 0, 0}, {22050, 24000, 16000, 0}, {44100, 48000, 32000, 0}};
    const uint32_t h = uint32_t{header[0]} << 24 | uint32_t{header[1]} << 16 |
                       uint32_t{header[2]} << 8 | header[3];
    const unsigned version = (h >> 19) & 3, layer = (h >> 17) & 3;
    if ((h >> 21) != 0x7FF || layer != 1) return 0;
    const int rate = kRates[version][(h >> 10) & 3];
    const int kbps = (version == 3 ? kBitratesV1 : kBitratesV2)[(h >> 12) & 15];
    // Zero entries are bitrates or rates that give no computable length; a zero rate would also
    // divide by zero below.
    if (rate == 0 || kbps == 0) return 0;
    const int samplesPerFrameBy8 = version == 3 ? 144 : 72;
    // MPEG-1 at 128 kbps and 44100 Hz: 18432000 / 44100 truncates to 417, or 418 with the padding
    // bit.
    return static_cast<size_t>(samplesPerFrameBy8 * 1000 * kbps / rate) + ((h >> 9) & 1);
}

void Mp3FrameTracker::advance(const uint8_t* data, size_t size) {
    const uint64_t start = end_;
    end_ += size;
    // Takes one header byte per pass, so a header split between calls resumes at headerBytes_.
    while (!lost_ && nextFrame_ + static_cast<uint64_t>(headerBytes_) < end_) {
        if (nextFrame_ + headerBytes_ < start) {
            lost_ = true;  // cannot happen: every header byte is gathered as it passes
            break;
        }
        header_[headerBytes_] = data[nextFrame_ + headerBytes_ - start];
        if (++headerBytes_ < 4) continue;
        const size_t length = mp3FrameLength(header_);
        headerBytes_ = 0;
        if (length == 0) {
            // nextFrame_ stays at the bad header, which keeps wholeFramesEnd there.
            lost_ = true;
            break;
        }
        // Kept as the cut point while the frame's body is still incomplete.
        frameStart_ = nextFrame_;
        nextFrame_ += length;
    }
}
