#pragma once
// Helpers of the playback tests: a scratch folder, WAV files written byte by byte (so that a
// header can lie on purpose), and the whole decoded content of a file.

#include <cstdint>
#include <string>
#include <vector>

#include "common/audioformat.h"
#include "scratchdir.h"

class AudioFileDecoder;

namespace playbacktest {

using ::ScratchDir;

// A PCM WAV of `data` in `format`; dataSizeField overrides the data chunk's size field (and the
// RIFF size with it) when not negative.
void writeWav(const std::string& path, const WaveFormat& format, const std::vector<uint8_t>& data,
              int64_t dataSizeField = -1);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readBytes(const std::string& path);

WaveFormat pcmFormat(uint32_t rate, uint16_t channels, uint16_t bits);

// Interleaved 16-bit samples, little-endian bytes, in which every frame tells its own index:
// channel 0 holds the low 14 bits plus 1, channel 1 (if any) the bits above plus 1, so neither
// is ever 0 or negative.
std::vector<uint8_t> countingFrames(size_t frames, int channels);
// The frame index a counting frame of 2 channels stands for, or -1 for a frame of silence.
int64_t countedFrame(int16_t left, int16_t right);

// Everything the decoder delivers from where it stands, read in pieces of `piece` bytes.
std::vector<uint8_t> readAll(AudioFileDecoder& decoder, uint32_t piece = 65536);

// Runs a shell command; true when it exits with 0.
bool shell(const std::string& command);
std::string quoted(const std::string& text);

}  // namespace playbacktest
