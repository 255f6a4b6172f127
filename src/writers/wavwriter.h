#pragma once
// The WAV writer: 16-bit PCM in a RIFF/WAVE file with the classic 44-byte header.
// Main thread only, like every writer.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/audioformat.h"
#include "writers/writer.h"

// Appends the captured audio in 100 ms pieces. The header's two sizes are brought up to date
// at least every 2 seconds of audio (data synced to disk first), so a crash or power cut leaves
// a file that plays everything up to the last update; Finish writes the last partial piece and
// the final sizes.
class WAVWriter : public Writer {
public:
    // The largest RIFF chunk size a WAV file can describe (its size fields are 32-bit).
    static constexpr uint64_t kMaxRiffSize = 0xFFFFFFFFu;
    static constexpr uint32_t kHeaderSize = 44;

    // Creates or truncates the file at path and writes its header. format must be 16-bit PCM.
    // maxRiffSize lowers the size limit that WouldOverflow enforces (tests use small ones).
    // Throws WriterError with the system's reason when the file cannot be set up.
    WAVWriter(std::string path, const WaveFormat& format, uint64_t maxRiffSize = kMaxRiffSize);
    ~WAVWriter() override;

    // Returns the bytes appended to the data chunk during this call: 0 when the bytes only
    // filled the piece buffer. Throws WriterError when the file cannot take them, or when they
    // would pass the size limit (nothing is written then; the caller should have asked
    // WouldOverflow and started a next part).
    int32_t Write(const uint8_t* buffer, uint32_t byteCount) override;
    // Writes the pending partial piece and the final sizes, then closes the file. After a
    // failed Write it still completes the header for what reached the file.
    void Finish() override;
    bool WouldOverflow(uint32_t byteCount) const override;
    uint32_t bytesPerSecond() const override { return format_.byteRate; }

    uint32_t pieceSize() const { return static_cast<uint32_t>(sourceBuffer_.size()); }
    uint32_t pendingBytes() const { return pendingBytes_; }
    // Bytes of audio in the file's data chunk so far.
    uint64_t dataBytes() const { return dataBytes_; }

private:
    void writePiece(const uint8_t* data, uint32_t byteCount);
    void updateHeader();
    void closeFile();
    [[noreturn]] void fail(const std::string& what, int error);

    WaveFormat format_;
    uint64_t maxRiffSize_;
    int fd_ = -1;
    std::vector<uint8_t> sourceBuffer_;  // one 100 ms piece
    uint32_t pendingBytes_ = 0;          // bytes waiting in sourceBuffer_
    uint64_t dataBytes_ = 0;             // bytes in the data chunk (whole frames)
    uint64_t dataAtLastUpdate_ = 0;      // data size the header held after its last update
    uint64_t updateInterval_ = 0;        // bytes of audio between header updates (2 s)
    uint64_t dataAtLastWriteBack_ = 0;   // data size whose write-back was last started
    std::chrono::steady_clock::time_point lastWriteBack_ = std::chrono::steady_clock::now();
    int32_t bytesWrittenThisCall_ = 0;
    std::string failure_;  // set once a write failed; later Writes throw it again
    bool finished_ = false;
};

// Piece size in frames: 100 ms rounded to the nearest frame, at least 1.
uint32_t wavPieceFrames(uint32_t sampleRate);

// codecTable's creation function for WAV: reads context.captureFormat.
std::unique_ptr<Writer> createWAVWriter(const std::string& path, const WriterContext& context);
