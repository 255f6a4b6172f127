#pragma once
// Access to the private servers that scripts/test starts: a sound server (PulseAudio, or
// PipeWire serving the PulseAudio protocol, in a second run) with a null sink
// "speakers" (monitor "speakers.monitor") and a pipe source "line" fed through a FIFO, and an
// Xvfb display whose framebuffer file can be read.

#include <cstdint>
#include <string>
#include <vector>

namespace testservers {

// True when scripts/test started the servers (KESTROVA_TEST_SERVERS=1). Tests that need them
// fail, not skip, when this is false under scripts/test; run outside it they skip.
bool available();

// Path of the FIFO behind the pipe source "line" (44100 Hz, 2 channels, s16le).
std::string fifoPath();

// The sound server scripts/test started for this run: "pulseaudio" or "pipewire".
std::string soundServer();

// Writes bytes into the pipe source's FIFO. Blocks until all are written (on PipeWire, whose
// pipe source takes what is written at the real-time rate, for about as long as they play).
// lastOfFeed marks the last write of a feed: PipeWire's pipe source passes on whole graph
// periods only and keeps a shorter remainder until more is written, so on PipeWire such a
// write is followed by a period's worth of silence that carries the remainder out. A feed
// written in pieces passes false for all but its last piece. After the last write of a feed it
// returns once the server has read every byte out of the FIFO (no feed reaches a later test).
void writeToLine(const std::vector<uint8_t>& bytes, bool lastOfFeed = true);

// Folder of the Xvfb framebuffer file Xvfb_screen0.
std::string framebufferDir();

// Interleaved 16-bit samples, little-endian bytes: a sine of `hz` at `amplitude` (0..32767).
std::vector<uint8_t> sine(double hz, double seconds, int rate, int channels, int amplitude);
// A counting pattern: sample i = (i * 7919 + seed) & 0xFFFF. Neighbouring samples differ, but
// the sequence repeats every 65536 samples (0.74 s of 44.1 kHz stereo): a longer feed holds the
// same stretch more than once, and patterns of different seeds are shifts of one another.
std::vector<uint8_t> pattern(size_t frames, int channels, uint32_t seed = 1);
// 16-bit noise (xorshift from seed, not 0) in which no stretch of a few samples repeats, nor
// matches any stretch of pattern(): a piece of it says where in the feed it came from.
std::vector<uint8_t> noise(size_t frames, int channels, uint32_t seed);

// Runs a shell command; returns its exit status and fills output with its standard output.
int run(const std::string& command, std::string* output = nullptr);

// The recording level (0 to 65535) the server's source has now, as the knob shows it: its
// loudest channel. -1 when the server does not know the source.
int sourceLevel(const std::string& source);

}  // namespace testservers

// Skips the current test when the private servers are not there.
#define REQUIRE_TEST_SERVERS()                                                              \
    do {                                                                                    \
        if (!testservers::available()) GTEST_SKIP() << "needs scripts/test's private servers"; \
    } while (0)
