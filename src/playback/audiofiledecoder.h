#pragma once
// Decodes one audio file (MP3, WMA, WAV, or anything else FFmpeg reads) to interleaved PCM at the
// file's own rate and channel count: 8-bit sources stay 8-bit unsigned, everything else becomes
// 16-bit signed. Media times are in 100-ns units and come from sample counts, so they are exact
// whatever the container's timestamps say.
//
// Threads: one thread at a time (the playback channel serialises its callers with its lock).

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/audioformat.h"

// A decoder failure. ErrorCode() is one of the result codes below where the failure has a
// counterpart in that table, else FFmpeg's own (negative) error code; the message is the table's
// text or FFmpeg's description of its error.
class EAudioReadError : public std::runtime_error {
public:
    EAudioReadError(const std::string& message, int32_t code);
    int32_t ErrorCode() const { return code_; }

private:
    int32_t code_;
};

// Result codes that have a fixed text (audioReadErrorText).
constexpr int32_t MS_E_INVALIDBUFFERSIZE = 0x08000001;  // Read with a count of 0
constexpr int32_t MS_E_NOSTREAM = static_cast<int32_t>(0x80040403u);      // no audio stream
constexpr int32_t MS_E_NOSEEKING = static_cast<int32_t>(0x80040404u);     // cannot seek
constexpr int32_t MS_E_INCOMPATIBLE = static_cast<int32_t>(0x80040405u);  // no decoder fits
constexpr int32_t E_INVALIDARG = static_cast<int32_t>(0x80070057u);

// The fixed text of a result code, or "" when the code has none.
std::string audioReadErrorText(int32_t code);

class AudioFileDecoder {
public:
    // Opens path and its first audio stream. Throws EAudioReadError when the file cannot be read
    // as audio. Loads FFmpeg on the first call in the process.
    explicit AudioFileDecoder(const std::string& path);
    ~AudioFileDecoder();
    AudioFileDecoder(const AudioFileDecoder&) = delete;
    AudioFileDecoder& operator=(const AudioFileDecoder&) = delete;

    // The decoded PCM format (wBitsPerSample 8 or 16, nChannels as in the file).
    const WaveFormat& Format() const { return format_; }
    // Duration of the file in 100-ns units, as its container states it (0 when unknown).
    int64_t Duration() const { return duration_; }
    // Media time of the next sample Read delivers, in 100-ns units.
    int64_t Position() const;

    // Decodes up to count bytes (rounded down to whole sample frames) into buffer; returns the
    // bytes delivered, fewer than asked only at the end of the file, 0 there. Throws
    // EAudioReadError ("Invalid buffer size.") for a count of 0. A damaged packet is skipped.
    uint32_t Read(uint8_t* buffer, uint32_t count);
    // Media range of the last Read that delivered bytes, in 100-ns units.
    int64_t LastReadStart() const { return lastStart_; }
    int64_t LastReadEnd() const { return lastEnd_; }

    // Moves to time (100-ns units, clamped to 0..Duration()): the next Read starts exactly at the
    // sample of that time. Throws EAudioReadError when the file cannot seek.
    void SeekTo(int64_t time);

private:
    struct Data;
    std::unique_ptr<Data> d_;
    WaveFormat format_;
    int64_t duration_ = 0;
    int64_t lastStart_ = 0;
    int64_t lastEnd_ = 0;
};
