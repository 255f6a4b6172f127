#pragma once
// Follows the MPEG audio frame headers in an MP3 byte stream as it is written, so that a file
// cut short by a failed write can be brought back to its last whole frame.

#include <cstddef>
#include <cstdint>

// The length in bytes of the Layer III frame whose 4-byte header is at header, or 0 when those
// bytes are not a valid Layer III frame header.
size_t mp3FrameLength(const uint8_t* header);

class Mp3FrameTracker {
public:
    // The next size bytes of the stream, in order, however the stream is cut into pieces.
    void advance(const uint8_t* data, size_t size);
    // Bytes seen so far.
    uint64_t streamBytes() const { return end_; }
    // The end of the last whole frame within the bytes seen: where to cut the stream so that
    // it ends on a frame boundary. Stops at the first byte that is not a frame header.
    uint64_t wholeFramesEnd() const { return nextFrame_ <= end_ ? nextFrame_ : frameStart_; }

private:
    uint64_t end_ = 0;
    uint64_t frameStart_ = 0;  // start of the last frame whose header was read
    uint64_t nextFrame_ = 0;   // where the next header starts
    uint8_t header_[4] = {};
    int headerBytes_ = 0;  // bytes of the next header gathered so far
    bool lost_ = false;    // a header did not parse: follow nothing more
};
