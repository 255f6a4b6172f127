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

// Why a file cannot be decoded (further).
enum class AudioReadFailure {
    EmptyRead,      // a read with no room to decode into
    NoAudioStream,  // the file holds no audio stream
    NoDecoder,      // no decoder fits the file's audio
    CannotSeek,     // the file cannot be positioned
    NoLibraries,    // FFmpeg's libraries could not be loaded
    Library,        // FFmpeg failed; libraryCode() and the message carry its code and text
};

// A decoder failure: what failed in words, with FFmpeg's text where FFmpeg failed.
class AudioReadError : public std::runtime_error {
public:
    AudioReadError(AudioReadFailure failure, const std::string& message, int libraryCode = 0);
    AudioReadFailure failure() const { return failure_; }
    int libraryCode() const { return libraryCode_; }

private:
    AudioReadFailure failure_;
    int libraryCode_;
};

class AudioFileDecoder {
public:
    // Opens path and its first audio stream. Throws AudioReadError when the file cannot be read
    // as audio. Loads FFmpeg on the first call in the process.
    explicit AudioFileDecoder(const std::string& path);
    ~AudioFileDecoder();
    AudioFileDecoder(const AudioFileDecoder&) = delete;
    AudioFileDecoder& operator=(const AudioFileDecoder&) = delete;

    // The decoded PCM format (bitsPerSample 8 or 16, channels as in the file).
    const WaveFormat& Format() const { return format_; }
    // The file's audio format in a word or two: "MP3", "WMA", "WAV", "FLAC", "Opus", else the
    // name of FFmpeg's decoder in capitals.
    const std::string& FormatName() const { return formatName_; }
    // Duration of the file in 100-ns units, as its container states it (0 when unknown).
    int64_t Duration() const { return duration_; }
    // Media time of the next sample Read delivers, in 100-ns units.
    int64_t Position() const;

    // Decodes up to count bytes (rounded down to whole sample frames) into buffer; returns the
    // bytes delivered, fewer than asked only at the end of the file, 0 there. Throws
    // AudioReadError (AudioReadFailure::EmptyRead) for a count of 0. A damaged packet is skipped.
    uint32_t Read(uint8_t* buffer, uint32_t count);
    // Media range of the last Read that delivered bytes, in 100-ns units.
    int64_t LastReadStart() const { return lastStart_; }
    int64_t LastReadEnd() const { return lastEnd_; }

    // Moves to time (100-ns units, clamped to 0..Duration()): the next Read starts exactly at the
    // sample of that time. Throws AudioReadError when the file cannot seek.
    void SeekTo(int64_t time);

private:
    struct Data;
    std::unique_ptr<Data> d_;
    WaveFormat format_;
    std::string formatName_;
    int64_t duration_ = 0;
    int64_t lastStart_ = 0;
    int64_t lastEnd_ = 0;
};
