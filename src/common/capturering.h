#pragma once
// What the block processing needs of a running capture ring. Implemented by the capture layer's
// CaptureStream (the ring of one open device) and by scripted rings in tests. Main
// thread only.

#include <cstdint>

// Up to two regions covering a range of the ring, in ring order; second is empty when the range
// does not wrap. Offsets and lengths are in bytes.
struct RingRegions {
    const uint8_t* first = nullptr;
    uint32_t firstLength = 0;
    const uint8_t* second = nullptr;
    uint32_t secondLength = 0;
};

class CaptureRing {
public:
    virtual ~CaptureRing() = default;
    // The offset up to which captured data is complete and may be read.
    virtual uint32_t writePosition() = 0;
    // The captured bytes [offset, offset + bytes) of the ring, in place; they stay valid until
    // markConsumed.
    virtual RingRegions regionsFrom(uint32_t offset, uint32_t bytes) = 0;
    // The reader has consumed the regions up to their end: the ring may fill them again.
    virtual void markConsumed(const RingRegions& regions) = 0;
};
