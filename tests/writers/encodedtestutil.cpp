/*
 * Makes test audio, passes it to a writer and turns the written file back into values a test can
 * compare. Audio travels as byte vectors of 16-bit samples, copied with memcpy in the host's byte
 * order.
 */
#include "encodedtestutil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "testservers.h"
#include "writers/writer.h"

namespace encodedtest {

// block must not be 0, or the loop never advances. With 10000 bytes and a block of 4096 the writes
// are 4096, 4096 and 1808 bytes; empty input makes no Write.
void feed(Writer& writer, const std::vector<uint8_t>& bytes, uint32_t block) {
    for (size_t at = 0; at < bytes.size(); at += block) {
        const auto n = static_cast<uint32_t>(std::min<size_t>(block, bytes.size() - at));
        writer.Write(bytes.data() + at, n);
    }
}

std::vector<uint8_t> musicLike(size_t frames, int channels, int rate, uint32_t seed) {
    const std::vector<uint8_t> hiss = testservers::noise(frames, channels, seed);
    std::vector<uint8_t> out(hiss.size());
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            // Byte offset of one sample: frame 3, channel 1 of stereo is (3 * 2 + 1) * 2 = 14.
            const size_t at = (i * channels + c) * 2;
            int16_t noise;
            std::memcpy(&noise, hiss.data() + at, 2);
            const double hz = c == 0 ? 440.0 : 659.25;
            const double tone = 12000 * std::sin(2 * M_PI * hz * double(i) / rate);
            // Noise adds at most 2048 to a tone of 12000, so the sum stays within 14048 and fits
            // 16 bits.
            const auto value = static_cast<int16_t>(std::lround(tone) + noise / 16);
            std::memcpy(out.data() + at, &value, 2);
        }
    }
    return out;
}

std::vector<uint8_t> decodedBytes(const std::string& path) {
    const std::vector<int16_t> samples = writertest::decodeToS16(path);
    std::vector<uint8_t> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

FlacStreamInfo flacStreamInfo(const std::string& path) {
    FlacStreamInfo info;
    const std::vector<uint8_t> file = writertest::readFile(path);
    // "fLaC", then the first metadata block, which must be STREAMINFO (type 0, 34 bytes).
    if (file.size() < 42 || std::memcmp(file.data(), "fLaC", 4) != 0 || (file[4] & 0x7F) != 0) {
        // ok is still false here, so callers must test it before they trust the other fields.
        return info;
    }
    const uint8_t* s = file.data() + 8;
    // The rate takes 20 bits. 44100 is 0x0AC44: 0x0A << 12 is 40960, 0xC4 << 4 is 3136, and the
    // upper half of the next byte adds 4.
    info.rate = uint32_t(s[10]) << 12 | uint32_t(s[11]) << 4 | s[12] >> 4;
    info.channels = ((s[12] >> 1) & 0x07) + 1;
    // Stored as one less, in five bits across two bytes: 16 bits per sample is stored as 15.
    info.bits = (((s[12] & 0x01) << 4) | s[13] >> 4) + 1;
    info.totalSamples = uint64_t(s[13] & 0x0F) << 32 | uint64_t(s[14]) << 24 |
                        uint64_t(s[15]) << 16 | uint64_t(s[16]) << 8 | s[17];
    static const char* const kHex = "0123456789abcdef";
    for (int i = 18; i < 34; ++i) {
        info.md5 += kHex[s[i] >> 4];
        info.md5 += kHex[s[i] & 0x0F];
    }
    info.ok = true;
    return info;
}

std::string md5Hex(const std::vector<uint8_t>& bytes, const ScratchDir& dir) {
    const std::string path = dir.file("md5-input.raw");
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // md5sum reads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::string output;
    testservers::run("md5sum " + writertest::quoted(path), &output);
    return output.substr(0, 32);
}

std::vector<float> firstChannel(const std::vector<uint8_t>& bytes, int channels) {
    // Whole division drops an incomplete last frame: 10 bytes of stereo give 2 samples.
    std::vector<float> out(bytes.size() / 2 / size_t(channels));
    for (size_t i = 0; i < out.size(); ++i) {
        int16_t value;
        std::memcpy(&value, bytes.data() + i * 2 * size_t(channels), 2);
        out[i] = float(value) / 32768.0f;
    }
    return out;
}

}  // namespace encodedtest
