#pragma once
// Helpers of the WMA writer tests: a scratch folder and a decoder
// (FFmpeg's own, in process) that reads back what a written file holds.

#include <string>
#include <vector>

#include "writertestutil.h"

namespace wmatest {

// The writer tests' scratch folder.
using writertest::ScratchDir;

// What a file decodes to. Read errors of single packets are not errors: the decoder goes on
// as a player would.
struct Decoded {
    bool ok = false;
    std::string error;
    int sampleRate = 0;       // from the stream header
    int channels = 0;         // from the stream header
    std::vector<float> left;  // first channel, full scale 1.0
    double seconds() const { return sampleRate ? double(left.size()) / sampleRate : 0; }
};

Decoded decode(const std::string& path);

// Measures a steady tone in samples [from, to) of a decoded channel.
struct ToneMeasure {
    double rms = 0;
    double hz = 0;  // from the upward zero crossings
};
ToneMeasure measureTone(const std::vector<float>& samples, int rate, size_t from, size_t to);

// How far samples [from, to) are from amplitude * sin(2 pi hz i / rate), a sine that starts at
// sample 0: the RMS of the difference relative to the sine's RMS. 0 for a perfect copy; a
// copy shifted in time gives about 1 or more.
double toneMismatch(const std::vector<float>& samples, int rate, double hz, double amplitude,
                    size_t from, size_t to);

}  // namespace wmatest
