#pragma once
// The capture format (always 16-bit PCM) and the capture ring's sizes derived from it.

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
WaveFormat makeCaptureFormat(uint32_t rate, uint16_t channels);

constexpr int kRingBlocks = 16;

// Sizes in bytes. blockSize is about 1/8 s, a whole number of frames, at least 1024 bytes less
// the rounding; the ring holds kRingBlocks blocks; notifyPositions[i] is the last byte of block i.
struct RingLayout {
    uint32_t blockSize = 0;
    uint32_t ringSize = 0;
    std::array<uint32_t, kRingBlocks> notifyPositions{};
};

RingLayout ringLayoutFor(const WaveFormat& format);
