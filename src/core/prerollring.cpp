// Main thread only (see prerollring.h).

#include "core/prerollring.h"

#include <algorithm>
#include <cstring>

void PrerollRing::setCapacity(size_t bytes) {
    if (bytes == storage_.size()) return;
    std::vector<uint8_t>(bytes).swap(storage_);  // exactly bytes, never the old allocation
    clear();
}

void PrerollRing::push(const uint8_t* data, size_t count) {
    const size_t capacity = storage_.size();
    if (capacity == 0 || count == 0) return;
    if (count >= capacity) {
        // Only the newest capacity bytes of this piece stay.
        std::memcpy(storage_.data(), data + (count - capacity), capacity);
        start_ = 0;
        size_ = capacity;
        return;
    }
    // Writes go at the end of what is held, wrapping; what they overwrite is the oldest.
    const size_t end = (start_ + size_) % capacity;
    const size_t head = std::min(count, capacity - end);
    std::memcpy(storage_.data() + end, data, head);
    std::memcpy(storage_.data(), data + head, count - head);
    const size_t total = size_ + count;
    if (total > capacity) {
        start_ = (start_ + (total - capacity)) % capacity;
        size_ = capacity;
    } else {
        size_ = total;
    }
}

PrerollRing::Pieces PrerollRing::pieces() const {
    Pieces pieces;
    if (size_ == 0) return pieces;
    const size_t capacity = storage_.size();
    pieces.first = storage_.data() + start_;
    pieces.firstLength = std::min(size_, capacity - start_);
    if (pieces.firstLength < size_) {
        pieces.second = storage_.data();
        pieces.secondLength = size_ - pieces.firstLength;
    }
    return pieces;
}
