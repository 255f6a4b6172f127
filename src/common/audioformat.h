#pragma once
// The audio format record that capture, the recording core and the writers share, and the
// capture ring's sizes derived from it. Header-only so that a writer or the core needs no
// capture code to read them.

#include <algorithm>
#include <array>
#include <cstdint>

struct WaveFormat {
    uint16_t wFormatTag = 1;  // PCM
    uint16_t nChannels = 2;
    uint32_t nSamplesPerSec = 44100;
    uint32_t nAvgBytesPerSec = 176400;
    uint16_t nBlockAlign = 4;
    uint16_t wBitsPerSample = 16;
    uint16_t cbSize = 0;
};

// 16-bit PCM at `rate` Hz with `channels` (1 or 2) channels.
inline WaveFormat makeCaptureFormat(uint32_t rate, uint16_t channels) {
    WaveFormat format;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.nBlockAlign = static_cast<uint16_t>(2 * channels);
    format.nAvgBytesPerSec = format.nBlockAlign * rate;
    return format;
}

// True for the only format the program records and writes: 16-bit PCM, one or two channels,
// a rate above 0 and frames of 2 bytes per channel.
inline bool isPcm16(const WaveFormat& format) {
    return format.wFormatTag == 1 && format.wBitsPerSample == 16 &&
           (format.nChannels == 1 || format.nChannels == 2) && format.nSamplesPerSec > 0 &&
           format.nBlockAlign == 2 * format.nChannels;
}

constexpr int kRingBlocks = 16;

// Sizes in bytes. blockSize is about 1/8 s, a whole number of frames, at least 1024 bytes less
// the rounding; the ring holds kRingBlocks blocks; notifyPositions[i] is the last byte of block i.
struct RingLayout {
    uint32_t blockSize = 0;
    uint32_t ringSize = 0;
    std::array<uint32_t, kRingBlocks> notifyPositions{};
};

inline RingLayout ringLayoutFor(const WaveFormat& format) {
    RingLayout layout;
    uint32_t block = std::max<uint32_t>(1024u, format.nAvgBytesPerSec / 8);
    if (format.nBlockAlign > 0) block -= block % format.nBlockAlign;
    layout.blockSize = block;
    layout.ringSize = block * kRingBlocks;
    for (int i = 0; i < kRingBlocks; ++i) layout.notifyPositions[i] = block * i + block - 1;
    return layout;
}
