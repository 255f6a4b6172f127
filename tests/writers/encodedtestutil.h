#pragma once
// Helpers of the FLAC and Opus writer tests: feeding a writer, fixtures that show a fault, and
// reading back what a file holds (ffmpeg's decoder, and FLAC's header field by field).

#include <cstdint>
#include <string>
#include <vector>

#include "writertestutil.h"

class Writer;

namespace encodedtest {

using writertest::ScratchDir;

// Hands bytes to the writer in blocks of `block` bytes (the last one shorter), as the block
// processing does.
void feed(Writer& writer, const std::vector<uint8_t>& bytes, uint32_t block);

// Interleaved 16-bit little-endian audio that exercises a lossless encoder's every path: a
// different tone in each channel (a swap or a mix-up of channels shows) under noise (no stretch
// repeats, so a shifted or doubled piece shows).
std::vector<uint8_t> musicLike(size_t frames, int channels, int rate, uint32_t seed = 7);

// What ffmpeg decodes the file to, as 16-bit little-endian bytes at the file's rate.
std::vector<uint8_t> decodedBytes(const std::string& path);

// The STREAMINFO block of a FLAC file.
struct FlacStreamInfo {
    bool ok = false;
    uint32_t rate = 0;
    int channels = 0;
    int bits = 0;
    uint64_t totalSamples = 0;  // per channel; 0 when the writer never completed the header
    std::string md5;            // hex, of the decoded audio; all zeros when not completed
};
FlacStreamInfo flacStreamInfo(const std::string& path);

// md5sum's hex digest of bytes.
std::string md5Hex(const std::vector<uint8_t>& bytes, const ScratchDir& dir);

// The first channel of interleaved 16-bit bytes, full scale 1.0.
std::vector<float> firstChannel(const std::vector<uint8_t>& bytes, int channels);

}  // namespace encodedtest
