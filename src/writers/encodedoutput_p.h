#pragma once
// What the FLAC and the Opus writers share: an FFmpeg encoder, a muxer writing the recording's
// file, and the packets between them. For those writers' own files only (this header carries
// FFmpeg types). Main thread only, like every writer.
//
// Failures throw WriterError in plain words: what could not be done, the FFmpeg call that failed
// and FFmpeg's description of its error, as in
// "Can not write the FLAC file: avio_flush failed: No space left on device".

#include <cstdint>
#include <string>

#include "ffmpeg/ffmpegapi.h"

struct EncodedOutput {
    // formatName names the format in messages ("FLAC", "Opus"). Nothing is created yet.
    EncodedOutput(std::string filePath, std::string formatName);
    // Closes the file and frees everything. A file whose header was never written is removed
    // again: a writer whose creation failed leaves nothing behind.
    ~EncodedOutput();
    EncodedOutput(const EncodedOutput&) = delete;
    EncodedOutput& operator=(const EncodedOutput&) = delete;

    // Creation, first step: the muxer muxerName and a context for the encoder encoderName, which
    // the caller then fills in (rate, sample format, channels, time base, its own options).
    // Throws "Can not create the KIND file: ..." when FFmpeg is missing, has no such encoder
    // (lookingFor names it for the user, e.g. "the libopus encoder") or no such muxer.
    void prepare(const char* muxerName, const char* encoderName, const char* lookingFor);
    // Creation, second step: opens the encoder, which then tells its frame size. Throws "Can not
    // create the KIND file: ..." with the failing call.
    void openEncoder();
    // Creation, last step: creates the file (createRecordingFile's rules) and writes its header.
    // Throws like openEncoder, or with createRecordingFile's reason.
    void createFile();

    // Hands frame to the encoder (null: the end of the audio, after which only finish may
    // follow) and passes every packet it gives back to the muxer. Returns the bytes of those
    // packets. Throws "Can not write the KIND file: ..." when encoding or writing failed.
    int64_t encode(const AVFrame* frame);
    // Hands everything muxed so far to the file: the muxer's own partial page where it keeps one,
    // then the I/O buffer. A process killed afterwards leaves all of it in the file. Throws like
    // encode.
    void flush();
    // Writes the trailer (the muxer completes the header with the final totals) and closes the
    // file. Throws "Can not complete the KIND file: ..." when that failed; the file is closed
    // either way.
    void finish();
    // Closes the file without a trailer (after a failure). Returns 0 or the file's first error.
    // May be called again; a file without its header stays open for the destructor to remove.
    int close();

    // "Can not DOING the KIND file: CALL failed: FFmpeg's text".
    [[noreturn]] void fail(const char* doing, const char* call, int error) const;

    std::string path;
    std::string kind;
    int fd = -1;  // the recording's file as created; the muxer writes through its own
    AVFormatContext* muxer = nullptr;
    AVStream* stream = nullptr;
    const AVCodec* codec = nullptr;
    AVCodecContext* encoder = nullptr;
    AVPacket* packet = nullptr;
    bool headerWritten = false;
};
