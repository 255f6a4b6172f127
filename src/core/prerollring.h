#pragma once
// The audio VOX keeps from before the sound: the newest bytes of the capture, up to a capacity
// fixed in advance. Storage is allocated when the capacity changes, never while audio is kept.
// Main thread only, like the block processing that owns it.

#include <cstddef>
#include <cstdint>
#include <vector>

class PrerollRing {
public:
    // The held audio, oldest first, in at most two pieces (the second after the first).
    struct Pieces {
        const uint8_t* first = nullptr;
        size_t firstLength = 0;
        const uint8_t* second = nullptr;
        size_t secondLength = 0;
    };

    // Holds at most bytes bytes from now on. A change of capacity drops what was held and
    // allocates exactly the new capacity (0 frees the storage); the same capacity changes
    // nothing.
    void setCapacity(size_t bytes);
    size_t capacity() const { return storage_.size(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Appends count bytes; the oldest bytes beyond the capacity are dropped.
    void push(const uint8_t* data, size_t count);
    void clear() { start_ = size_ = 0; }
    Pieces pieces() const;

private:
    std::vector<uint8_t> storage_;
    size_t start_ = 0;  // offset of the oldest held byte
    size_t size_ = 0;
};
