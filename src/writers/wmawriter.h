#pragma once
// The WMA writer: encodes the captured 16-bit PCM with FFmpeg's WMA encoder of the chosen
// format row into an ASF (.wma) file. Main thread only, like every writer.

#include <cstdint>
#include <memory>
#include <string>

#include "writers/writer.h"

class WMAwriter final : public Writer {
public:
    // Opens the encoder and the file and writes the file header. A failed step throws
    // WriterError with the step's text and the reason, and leaves no file.
    WMAwriter(const std::string& path, const WriterContext& context);
    ~WMAwriter() override;

    // Always returns 0. Throws WriterError when encoded audio could not be stored, or when the
    // capture format read at this call cannot be converted ("Can not create WMA writer" with the
    // byte count, rate and channels).
    int32_t Write(const uint8_t* buffer, uint32_t byteCount) override;
    // Encodes what is still buffered (the last frame padded with silence), flushes the encoder
    // and writes the file's trailer. Throws WriterError when the file could not be completed.
    void Finish() override;

    // Presentation time of the next block in 100-ns units. It accumulates each block's exact
    // duration and is truncated only where it becomes a timestamp.
    double sampleTime() const { return sampleTime_; }
    // The chosen format's constant bitrate.
    uint32_t bytesPerSecond() const override { return bytesPerSecond_; }

private:
    struct Data;
    void createSteps(const WriterContext& context);
    void encodeQueued(bool final);
    void encodeFrame(bool fromQueue);  // one encoder frame from the queue, padded with silence
    void drainEncoder();
    int closeFile();  // returns 0 or the first error of the file
    [[noreturn]] void writeFailed(const char* what, int error);

    std::unique_ptr<Data> d_;
    double sampleTime_ = 0;
    uint32_t bytesPerSecond_ = 0;
    bool finished_ = false;
};

// Creates the WMA writer for the row config.wmaCodec of context.wmaFormats.
std::unique_ptr<Writer> createWMAwriter(const std::string& path, const WriterContext& context);
