/*
 * Reads the test servers' settings from environment variables, feeds sample bytes to the sound
 * server through a FIFO, and generates the samples for such feeds. The settings are looked up
 * again on each call, and an unset variable reads as an empty string. The three generators return
 * plain byte vectors that writeToLine accepts as they are. Shell commands go through run, which
 * sourceLevel uses to ask pactl for a volume.
 */
#include "testservers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testservers {

namespace {
std::string env(const char* name) {
    // getenv returns null for an unset variable, which must not reach the std::string constructor.
    const char* value = std::getenv(name);
    return value ? value : "";
}
}  // namespace

bool available() { return env("KESTROVA_TEST_SERVERS") == "1"; }

std::string fifoPath() { return env("KESTROVA_TEST_FIFO"); }

std::string framebufferDir() { return env("KESTROVA_TEST_FBDIR"); }

std::string soundServer() {
    const std::string server = env("KESTROVA_TEST_SOUND_SERVER");
    return server.empty() ? "pulseaudio" : server;
}

void writeToLine(const std::vector<uint8_t>& bytes, bool lastOfFeed) {
    // Opening a FIFO for writing blocks until some process has it open for reading.
    int fd = ::open(fifoPath().c_str(), O_WRONLY);
    if (fd < 0) throw std::runtime_error("cannot open the line FIFO " + fifoPath());
    const auto writeAll = [fd](const uint8_t* data, size_t size) {
        size_t done = 0;
        while (done < size) {
            // write may take fewer bytes than asked, so the loop carries on from done.
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n < 0) {
                ::close(fd);
                throw std::runtime_error("writing the line FIFO failed");
            }
            done += static_cast<size_t>(n);
        }
    };
    writeAll(bytes.data(), bytes.size());
    if (lastOfFeed && soundServer() == "pipewire") {
        // The largest period the graph runs with (its quantum limit, 8192 frames), in the
        // line's 16-bit stereo.
        const std::vector<uint8_t> period(8192 * 4, 0);
        writeAll(period.data(), period.size());
    }
    if (lastOfFeed) {
        // Until the server has read the whole feed out of the FIFO. A PipeWire pipe source reads
        // only while something records from it, so without this wait a feed could outlive its
        // test and reach the next test's recording.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int pending = 0;
        // FIONREAD gives the number of bytes still unread in the FIFO.
        while (::ioctl(fd, FIONREAD, &pending) == 0 && pending > 0) {
            if (std::chrono::steady_clock::now() > giveUp) {
                ::close(fd);
                throw std::runtime_error("the sound server stopped reading the line FIFO");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ::close(fd);
}

std::vector<uint8_t> sine(double hz, double seconds, int rate, int channels, int amplitude) {
    // The cast drops a partial frame: 0.5 s at 11025 Hz gives 5512 frames.
    const size_t frames = static_cast<size_t>(seconds * rate);
    std::vector<uint8_t> out(frames * channels * 2);
    for (size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
        for (int c = 0; c < channels; ++c) {
            // Byte offset of one sample: frame 2, channel 1 of a stereo feed is at (2 * 2 + 1) * 2
            // = 10.
            const size_t at = (i * channels + c) * 2;
            out[at] = static_cast<uint8_t>(v & 0xFF);
            out[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
        }
    }
    return out;
}

std::vector<uint8_t> pattern(size_t frames, int channels, uint32_t seed) {
    std::vector<uint8_t> out(frames * channels * 2);
    for (size_t i = 0; i < frames * channels; ++i) {
        // With seed 1 the samples start 1, 7920, 15839; sample 9 is 71272, which the mask wraps to
        // 5736.
        const uint32_t v = (static_cast<uint32_t>(i) * 7919u + seed) & 0xFFFFu;
        out[i * 2] = static_cast<uint8_t>(v & 0xFF);
        out[i * 2 + 1] = static_cast<uint8_t>(v >> 8);
    }
    return out;
}

std::vector<uint8_t> noise(size_t frames, int channels, uint32_t seed) {
    std::vector<uint8_t> out(frames * channels * 2);
    // The shifts and xors below turn 0 into 0 again, so a zero seed would give nothing but
    // silence.
    uint32_t x = seed;
    for (size_t i = 0; i < frames * channels; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i * 2] = static_cast<uint8_t>(x >> 8);
        out[i * 2 + 1] = static_cast<uint8_t>(x >> 24);
    }
    return out;
}

// Returns -1 when the pipe cannot be opened, leaving output untouched, or when the command did not
// exit normally, with output still filled.
int run(const std::string& command, std::string* output) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    const int status = ::pclose(pipe);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int sourceLevel(const std::string& source) {
    std::string text;
    if (run("pactl get-source-volume '" + source + "' 2>/dev/null", &text) != 0) return -1;
    // "Volume: front-left: 65536 / 100% / 0.00 dB,   front-right: ..."
    long loudest = -1;
    // Tries each ": " as the start of a channel's number. The one after "Volume" is followed by a
    // channel name, so sscanf converts nothing there.
    for (size_t at = text.find(": "); at != std::string::npos; at = text.find(": ", at + 1)) {
        unsigned long volume = 0;
        if (std::sscanf(text.c_str() + at, ": %lu /", &volume) == 1)
            loudest = std::max<long>(loudest, static_cast<long>(volume));
    }
    if (loudest < 0) return -1;
    const long norm = 0x10000;  // the server's 100 %
    // Scales 65536 down to 65535 with rounding, so half volume, 32768, stays 32768. Volumes above
    // 100 % are capped.
    return static_cast<int>(std::min<long>((loudest * 65535 + norm / 2) / norm, 65535));
}

}  // namespace testservers
