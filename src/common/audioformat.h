#pragma once
// The audio format record that capture, the recording core and the writers share, and the
// capture ring's sizes derived from it. Header-only so that a writer or the core needs no
// capture code to read them.

#include <algorithm>
#include <array>
#include <cstdint>

// The fields of a WAV file's fmt chunk.
struct WaveFormat {
    uint16_t formatTag = 1;  // PCM
    uint16_t channels = 2;
    uint32_t sampleRate = 44100;
    uint32_t byteRate = 176400;
    uint16_t blockAlign = 4;
    uint16_t bitsPerSample = 16;
    uint16_t extraSize = 0;
};

// 16-bit PCM at `rate` Hz with `channels` (1 or 2) channels.
inline WaveFormat makeCaptureFormat(uint32_t rate, uint16_t channels) {
    WaveFormat format;
    format.channels = channels;
    format.sampleRate = rate;
    format.blockAlign = static_cast<uint16_t>(2 * channels);
    format.byteRate = format.blockAlign * rate;
    return format;
}

// True for the only format the program records and writes: 16-bit PCM, one or two channels,
// a rate above 0 and frames of 2 bytes per channel.
inline bool isPcm16(const WaveFormat& format) {
    return format.formatTag == 1 && format.bitsPerSample == 16 &&
           (format.channels == 1 || format.channels == 2) && format.sampleRate > 0 &&
           format.blockAlign == 2 * format.channels;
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
    uint32_t block = std::max<uint32_t>(1024u, format.byteRate / 8);
    if (format.blockAlign > 0) block -= block % format.blockAlign;
    layout.blockSize = block;
    layout.ringSize = block * kRingBlocks;
    for (int i = 0; i < kRingBlocks; ++i) layout.notifyPositions[i] = block * i + block - 1;
    return layout;
}
