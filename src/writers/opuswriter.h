#pragma once
// The Opus writer: the captured 16-bit PCM through libopus (by way of FFmpeg) into an Ogg Opus
// (.opus) file at a constant bitrate. Main thread only, like every writer.

#include <cstdint>
#include <memory>
#include <string>

#include "common/audioformat.h"
#include "writers/writer.h"

// Opus always runs at 48 kHz: audio captured at another rate is resampled. The file decodes to
// the length that was captured: the header's pre-skip drops the encoder's delay and the last
// page's position cuts the padding of the last frame. Ogg pages reach the file at least once per
// second of audio, so a process killed mid-recording leaves a file that decodes up to about a
// second before the kill.
class OpusWriter final : public Writer {
public:
    static constexpr int kMinBitrateKbps = 16;
    static constexpr int kMaxBitrateKbps = 256;
    static constexpr int kDefaultBitrateKbps = 96;
    static constexpr int kSampleRate = 48000;

    // Creates the file at path (createRecordingFile's rules) and writes its header. format must
    // be 16-bit PCM with 1 or 2 channels, which the file keeps; a bitrate outside 16..256 kbit/s
    // is taken as the nearer end. Throws WriterError ("Can not create the Opus file: " and the
    // FFmpeg call and its reason, the file's, or that FFmpeg has no libopus encoder) and leaves
    // no file when a step fails.
    OpusWriter(std::string path, const WaveFormat& format, int bitrateKbps = kDefaultBitrateKbps);
    ~OpusWriter() override;

    // Takes any count of bytes, also parts of a sample frame (the rest follows in the next
    // Write). Returns the encoded bytes this call handed to the muxer (0 while a frame fills).
    // Throws WriterError ("Can not write the Opus file: ...") when encoding or the file fails;
    // the file keeps what reached it before, and every later Write throws the same again.
    int32_t Write(const uint8_t* buffer, uint32_t byteCount) override;
    // Encodes what the resampler and the last, shorter frame still hold, writes the last page
    // and closes the file. Throws WriterError ("Can not complete the Opus file: ...") when that
    // fails.
    void Finish() override;
    // The bitrate's bytes plus the Ogg pages' own: what one second adds at most.
    uint32_t bytesPerSecond() const override;

    int bitrateKbps() const { return bitrateKbps_; }

private:
    struct Data;
    void convert(const uint8_t* input, int frames, int64_t limit = INT64_MAX);
    int64_t encodeQueued(bool final);
    [[noreturn]] void failWrite(const std::string& message);

    std::unique_ptr<Data> d_;
    WaveFormat format_;
    int bitrateKbps_;
    std::string failure_;  // set once a Write failed
    bool finished_ = false;
};

// Creates the Opus writer; the file keeps the capture's channel count.
std::unique_ptr<Writer> createOpusWriter(const std::string& path, const WaveFormat& captureFormat,
                                         int bitrateKbps);

// For tests: makes the writers look for an Opus encoder that does not exist, as on a system
// whose FFmpeg was built without libopus.
void simulateMissingOpusEncoder(bool missing);
