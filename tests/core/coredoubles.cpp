/*
 * Implements the in-memory writer that FakeWriters::create hands out, and two generators of 16-bit
 * sample bytes. Each writer appends to a WrittenFile shared with the factory's list, so a test can
 * read the data after the writer is gone. The failure switches stay in the factory and are read at
 * each call, so a test can arm them mid-recording.
 */
#include "coredoubles.h"

#include <fstream>

namespace {

class FakeWriter : public Writer {
public:
    FakeWriter(FakeWriters& owner, std::shared_ptr<WrittenFile> file)
        : Writer(file->path), owner_(owner), file_(std::move(file)) {}

    int32_t Write(const uint8_t* buffer, uint32_t byteCount) override {
        // Checks the size before appending, so the write that crosses the limit still succeeds:
        // with a limit of 100 and 64-byte writes, the third throws, at 128 bytes held.
        if (owner_.failWriteAfter && file_->data.size() >= *owner_.failWriteAfter) {
            if (owner_.throwStd) throw std::runtime_error("device gone");
            throw WriterError("Failed to write data to file");
        }
        file_->data.insert(file_->data.end(), buffer, buffer + byteCount);
        ++file_->writes;
        return static_cast<int32_t>(byteCount);
    }
    void Finish() override {
        // Set before the throw, so a failing Finish still shows as called.
        file_->finished = true;
        if (owner_.failFinish) throw WriterError("Can not correct file header");
    }
    bool WouldOverflow(uint32_t byteCount) const override {
        return owner_.sizeLimit && file_->data.size() + byteCount > *owner_.sizeLimit;
    }

private:
    FakeWriters& owner_;
    std::shared_ptr<WrittenFile> file_;
};

}  // namespace

std::unique_ptr<Writer> FakeWriters::create(int codecIndex, const std::string& path,
                                            const WriterContext& context) {
    lastCodec = codecIndex;
    lastFormat = context.captureFormat;
    if (failCreate) throw WriterError("Can not open file");
    // The file exists from creation on, as with the real writers.
    std::ofstream(path, std::ios::binary);
    auto file = std::make_shared<WrittenFile>();
    file->path = path;
    files.push_back(file);
    return std::make_unique<FakeWriter>(*this, file);
}

std::vector<uint8_t> stereoFrames(size_t frames, int16_t value) {
    std::vector<uint8_t> bytes;
    bytes.reserve(frames * 4);
    const auto u = static_cast<uint16_t>(value);
    for (size_t i = 0; i < frames * 2; ++i) {
        bytes.push_back(static_cast<uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    return bytes;
}

std::vector<uint8_t> countingBytes(size_t bytes, uint32_t start) {
    std::vector<uint8_t> data(bytes);
    // An odd byte count leaves the last byte zero.
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        const auto sample = static_cast<uint16_t>(start + i / 2);
        data[i] = static_cast<uint8_t>(sample & 0xFF);
        data[i + 1] = static_cast<uint8_t>(sample >> 8);
    }
    return data;
}
