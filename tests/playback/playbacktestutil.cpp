/*
 * Builds WAV files and sample patterns in memory, writes them to disk and reads results back for
 * the playback tests. Frames numbered by countingFrames go through writeWav into a file, and
 * countedFrame turns a decoded or recorded stereo pair back into its index. The rest drains a
 * decoder and prepares shell commands.
 */
#include "playbacktestutil.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "playback/audiofiledecoder.h"

namespace playbacktest {

namespace {
// Bits above the low 16 are dropped, which put32 relies on when it writes the low half first.
void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}
void putTag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(tag[i]));
}
}  // namespace

void writeWav(const std::string& path, const WaveFormat& format, const std::vector<uint8_t>& data,
              int64_t dataSizeField) {
    const uint32_t dataSize = dataSizeField >= 0 ? uint32_t(dataSizeField) : uint32_t(data.size());
    std::vector<uint8_t> out;
    putTag(out, "RIFF");
    // The 36 bytes are "WAVE" (4), the fmt chunk (8 + 16) and the data chunk's header (8).
    put32(out, 36 + dataSize);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);
    put16(out, format.formatTag);
    put16(out, format.channels);
    put32(out, format.sampleRate);
    put32(out, format.byteRate);
    put16(out, format.blockAlign);
    put16(out, format.bitsPerSample);
    putTag(out, "data");
    put32(out, dataSize);
    out.insert(out.end(), data.begin(), data.end());
    writeBytes(path, out);
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // One check covers both a failed open and a failed write, since either leaves the stream in a
    // failed state.
    if (!file) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> readBytes(const std::string& path) {
    // A file that can't be opened gives an empty vector, not an exception.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

WaveFormat pcmFormat(uint32_t rate, uint16_t channels, uint16_t bits) {
    WaveFormat format;
    format.sampleRate = rate;
    format.channels = channels;
    format.bitsPerSample = bits;
    format.blockAlign = uint16_t(channels * bits / 8);
    format.byteRate = rate * format.blockAlign;
    return format;
}

std::vector<uint8_t> countingFrames(size_t frames, int channels) {
    std::vector<uint8_t> out;
    out.reserve(frames * size_t(channels) * 2);
    for (size_t i = 0; i < frames; ++i) {
        const uint32_t low = uint32_t(i & 0x3FFF) + 1;
        const uint32_t high = uint32_t(i >> 14) + 1;
        put16(out, low);
        if (channels > 1) put16(out, high);
        for (int c = 2; c < channels; ++c) put16(out, 0);
    }
    return out;
}

// Frame 16385 is stored as 2 and 2, and comes back as (1 << 14) | 1.
int64_t countedFrame(int16_t left, int16_t right) {
    if (left <= 0 || right <= 0) return -1;
    return (int64_t(right - 1) << 14) | int64_t(left - 1);
}

std::vector<uint8_t> readAll(AudioFileDecoder& decoder, uint32_t piece) {
    std::vector<uint8_t> all;
    std::vector<uint8_t> buffer(piece);
    for (;;) {
        const uint32_t got = decoder.Read(buffer.data(), piece);
        all.insert(all.end(), buffer.begin(), buffer.begin() + got);
        // A full read may fall short of piece by a partial frame: with 6-byte frames, 65536
        // becomes 65532. Anything less means the end. piece must hold at least one frame, or the
        // threshold is 0 and the loop never ends.
        if (got < piece - piece % decoder.Format().blockAlign) break;
    }
    return all;
}

bool shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    // A single quote can't be escaped inside single quotes, so each one closes the string, adds \'
    // and reopens it: it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace playbacktest
