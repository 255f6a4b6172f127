/*
 * Derives the frame size, byte rate and ring layout of 16-bit PCM capture from its rate and
 * channel count.
 */
#include "capture/captureformat.h"

#include <algorithm>

WaveFormat makeCaptureFormat(uint32_t rate, uint16_t channels) {
    WaveFormat format;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.nBlockAlign = static_cast<uint16_t>(2 * channels);
    format.nAvgBytesPerSec = format.nBlockAlign * rate;
    return format;
}

RingLayout ringLayoutFor(const WaveFormat& format) {
    RingLayout layout;
    // At 44100 Hz stereo, 176400 / 8 = 22050, cut to 22048 for 4-byte frames.
    uint32_t block = std::max<uint32_t>(1024u, format.nAvgBytesPerSec / 8);
    if (format.nBlockAlign > 0) block -= block % format.nBlockAlign;
    layout.blockSize = block;
    layout.ringSize = block * kRingBlocks;
    for (int i = 0; i < kRingBlocks; ++i) layout.notifyPositions[i] = block * i + block - 1;
    return layout;
}
