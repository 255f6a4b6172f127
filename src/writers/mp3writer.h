#pragma once
// The MP3 writer, on the LAME encoder. Main thread only, like every writer.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/audioformat.h"
#include "writers/encoderconfig.h"
#include "writers/mp3frames.h"
#include "writers/writer.h"

// Encodes each capture read in one encoder call and appends the frames to the file in one
// write. At Finish the encoder's last frames are appended and the LAME/Info tag (length, seek
// table, encoder delay and padding) is written into the file's first frame, for every bitrate
// mode.
class MP3writer : public Writer {
public:
    enum class State {
        Encoding,
        Spent,  // a Write failed: nothing more is encoded
        Finished,
    };

    // Creates or truncates the file at path; throws WriterError with the system's reason when
    // that fails. An encoder that refuses the settings (or a format other than 16-bit PCM) is a
    // failed creation too: the file is removed again and WriterError says "MP3 encoding
    // parameters incompatible with this samplerate: " with the rate and "Hz".
    MP3writer(std::string path, const WaveFormat& format, const EncoderSettings& settings);
    ~MP3writer() override;

    // Returns the encoded bytes appended to the file (0 when the encoder kept everything for
    // later), or -1 without doing anything once the writer is not Encoding. Throws WriterError
    // when the encoder fails or the file cannot take the frames ("Data write error! " and the
    // reason); the writer is then Spent.
    int32_t Write(const uint8_t* buffer, uint32_t byteCount) override;
    // Appends the last frames, writes the tag and closes the file; after a failed Write it
    // still writes the tag for what reached the file. Throws WriterError ("Data write error! "
    // and the reason) when the file could not be completed.
    void Finish() override;

    // The constant bitrate, or the maximum of a variable or average one.
    uint32_t bytesPerSecond() const override;
    State state() const { return state_; }
    const EncoderConfig& encoderConfig() const { return encoderConfig_; }
    // Bytes of outputBuffer: 16 bytes per Hz of sample rate; 0 when the encoder never started.
    size_t outputBufferSize() const { return outputSize_; }

private:
    struct Encoder;
    int append(size_t size);
    [[noreturn]] void spend(const std::string& message);
    void closeEncoder();

    WaveFormat format_;
    EncoderConfig encoderConfig_;
    std::unique_ptr<Encoder> encoder_;  // LAME's state; null when not started or released
    int fd_ = -1;
    // LAME's output, outputSize_ bytes. Never cleared: only the pages the encoder writes into
    // are ever touched, which for a capture read's worth of input is a small part of it.
    std::unique_ptr<uint8_t[]> outputBuffer_;
    size_t outputSize_ = 0;
    std::vector<int16_t> alignedInput_;  // used only for input not aligned to 16 bits
    Mp3FrameTracker frames_;             // the frames that reached the file
    State state_ = State::Encoding;
};

// codecTable's creation function for MP3: reads context.captureFormat and context.settings.
std::unique_ptr<Writer> createMP3writer(const std::string& path, const WriterContext& context);
