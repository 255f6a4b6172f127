#pragma once
// The FLAC writer: the captured 16-bit PCM, sample for sample, through FFmpeg's FLAC encoder
// into a native FLAC file. Main thread only, like every writer.

#include <cstdint>
#include <memory>
#include <string>

#include "common/audioformat.h"
#include "writers/writer.h"

// Encodes the capture format as it is (its rate, 1 or 2 channels, 16 bits), in the encoder's
// fixed-size frames; the last frame is shorter, so the file decodes to exactly the bytes written.
// What is encoded reaches the file at least once per second of audio, so a process killed
// mid-recording leaves a file that decodes up to about a second before the kill (its header then
// gives no length). Finish writes the last frame and completes the header with the total sample
// count and the MD5 of the audio, which players read for the length and for seeking.
class FlacWriter final : public Writer {
public:
    static constexpr int kMinCompressionLevel = 0;
    static constexpr int kMaxCompressionLevel = 8;
    static constexpr int kDefaultCompressionLevel = 5;

    // Creates the file at path (createRecordingFile's rules) and writes its header. format must
    // be 16-bit PCM; a compressionLevel outside 0..8 is taken as the nearer end. Throws
    // WriterError ("Can not create the FLAC file: " and the FFmpeg call and its reason, or the
    // file's) and leaves no file when a step fails.
    FlacWriter(std::string path, const WaveFormat& format,
               int compressionLevel = kDefaultCompressionLevel);
    ~FlacWriter() override;

    // Takes any count of bytes, also parts of a sample frame (the rest follows in the next
    // Write). Returns the encoded bytes this call handed to the file (0 while a frame fills).
    // Throws WriterError ("Can not write the FLAC file: ...") when encoding or the file fails;
    // the file keeps what reached it before, and every later Write throws the same again.
    int32_t Write(const uint8_t* buffer, uint32_t byteCount) override;
    // Encodes the last, shorter frame (a trailing part of a sample frame is dropped), completes
    // the header and closes the file. After a failed Write only the header is completed.
    // Throws WriterError ("Can not complete the FLAC file: ...") when that fails.
    void Finish() override;
    // FLAC stores noise a little above the PCM rate at worst; the PCM rate is the planning figure.
    uint32_t bytesPerSecond() const override { return format_.byteRate; }

    int compressionLevel() const { return compressionLevel_; }

private:
    struct Data;
    int64_t encodeFrame(int samples);
    [[noreturn]] void failWrite(const std::string& message);

    std::unique_ptr<Data> d_;
    WaveFormat format_;
    int compressionLevel_;
    std::string failure_;  // set once a Write failed
    bool finished_ = false;
};

// Creates the FLAC writer; the file's format is the capture format.
std::unique_ptr<Writer> createFlacWriter(const std::string& path, const WaveFormat& captureFormat,
                                         int compressionLevel);
