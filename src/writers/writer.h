#pragma once
// The output writer contract and the per-format table. A writer is created for a target path,
// receives captured 16-bit PCM through Write and finishes its file in Finish (or, failing that,
// in its destructor). Writers are used on the main thread only.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/audioformat.h"
#include "writers/encodersettings.h"

struct WmaFormatTable;

// The writers' exception: carries the message text only.
class WriterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a writer reads when it is created (and, for WMA, the capture format on every Write).
// The pointers are not owned.
struct WriterContext {
    const WaveFormat* captureFormat = nullptr;
    EncoderSettings settings;
    const WmaFormatTable* wmaFormats = nullptr;  // may be null when WMA is unavailable
};

class Writer {
public:
    explicit Writer(std::string path) : path_(std::move(path)) {}
    virtual ~Writer() = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Hands the writer byteCount bytes of audio in the capture format (any count, 0 included).
    // Returns what the format's writer documents. Throws WriterError when the audio could not be
    // stored (disk full, device gone); the file then still holds everything written before.
    virtual int32_t Write(const uint8_t* buffer, uint32_t byteCount) = 0;

    // Completes and closes the file. Throws WriterError when the file could not be completed.
    // Called once; the destructor finishes a file that was not finished and swallows errors.
    virtual void Finish() = 0;

    // True when appending byteCount more bytes would take the file past what its format can
    // describe; the caller then finishes this file and continues in a next part.
    virtual bool WouldOverflow(uint32_t byteCount) const {
        (void)byteCount;
        return false;
    }

    // The most bytes one second of audio adds to the file, for planning disk space; 0 when
    // the writer cannot say (the caller then assumes the capture's own byte rate).
    virtual uint32_t bytesPerSecond() const { return 0; }

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct CodecEntry {
    const char* listName;   // entry in the settings dialog's format list
    const char* extension;  // without a leading dot
    const char* filter;     // save-dialog filter, "description|pattern"
    // Creates the writer on path. Throws (WriterError or std::exception) when it cannot.
    std::unique_ptr<Writer> (*create)(const std::string& path, const WriterContext& context);
};

constexpr int kCodecCount = 5;
// Indexed by config.codecIndex: 0 MP3, 1 WMA, 2 WAV, 3 FLAC, 4 Opus.
extern const CodecEntry codecTable[kCodecCount];
