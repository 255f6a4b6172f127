#include "writers/wavwriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "common/fileio.h"
#include "common/logging.h"
#include "common/textutils.h"
#include "writers/recordingfile.h"

namespace {

void put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

std::string withReason(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

}  // namespace

uint32_t wavPieceFrames(uint32_t sampleRate) {
    const uint64_t frames = (static_cast<uint64_t>(sampleRate) * 100 + 500) / 1000;
    return static_cast<uint32_t>(std::max<uint64_t>(frames, 1));
}

WAVWriter::WAVWriter(std::string path, const WaveFormat& format, uint64_t maxRiffSize)
    : Writer(std::move(path)), format_(format), maxRiffSize_(std::min(maxRiffSize, kMaxRiffSize)) {
    if (!isPcm16(format_)) {
        throw WriterError("Unsupported capture format: the WAV writer takes 16-bit PCM");
    }
    format_.extraSize = 0;
    format_.byteRate = format_.sampleRate * format_.blockAlign;
    try {
        sourceBuffer_.resize(static_cast<size_t>(wavPieceFrames(format_.sampleRate)) *
                             format_.blockAlign);
    } catch (const std::bad_alloc&) {
        throw WriterError("Not enougth memory for source buffer");
    }
    updateInterval_ = 2ull * format_.byteRate;

    fd_ = createRecordingFile(this->path(), false);

    // The header describes an empty recording until the first update, so even a file cut off
    // at once is a valid WAV file.
    uint8_t header[kHeaderSize];
    std::memcpy(header, "RIFF", 4);
    put32(header + 4, 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);
    put16(header + 20, format_.formatTag);
    put16(header + 22, format_.channels);
    put32(header + 24, format_.sampleRate);
    put32(header + 28, format_.byteRate);
    put16(header + 32, format_.blockAlign);
    put16(header + 34, format_.bitsPerSample);
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, 0);
    size_t written = 0;
    if (const int error = writeAll(fd_, header, sizeof header, nullptr, 0, &written)) {
        // A file without its header is no recording: none is left behind.
        discardRecordingFile(fd_, this->path());
        fd_ = -1;
        throw WriterError(withReason("Can not create file header", error));
    }
}

WAVWriter::~WAVWriter() {
    if (!finished_) {
        try {
            Finish();
        } catch (...) {
            // Nobody is left to tell but the log; the file holds what could be written.
            qCWarning(lcWriters, "Finishing the WAV file %s when it was dropped: %s",
                      path().c_str(), exceptionText(std::current_exception()).c_str());
        }
    }
    closeFile();
}

bool WAVWriter::WouldOverflow(uint32_t byteCount) const {
    return 36 + dataBytes_ + pendingBytes_ + byteCount > maxRiffSize_;
}

int32_t WAVWriter::Write(const uint8_t* buffer, uint32_t byteCount) {
    if (finished_) throw WriterError("Can not write: the WAV file is already closed");
    if (!failure_.empty()) throw WriterError(failure_);
    if (byteCount == 0) return 0;
    if (WouldOverflow(byteCount)) {
        throw WriterError("Can not write: the WAV file has reached its size limit of 4 GiB");
    }
    bytesWrittenThisCall_ = 0;
    const uint32_t capacity = pieceSize();
    while (byteCount > 0) {
        const uint32_t need = capacity - pendingBytes_;
        if (byteCount >= need) {
            // A piece completes: what waits in sourceBuffer and the rest straight from the
            // caller's buffer go out in one write, without copying the rest first.
            writePiece(buffer, need);
            buffer += need;
            byteCount -= need;
            continue;
        }
        std::memcpy(sourceBuffer_.data() + pendingBytes_, buffer, byteCount);
        pendingBytes_ += byteCount;
        byteCount = 0;
    }
    return bytesWrittenThisCall_;
}

// Appends one piece to the data chunk: the pendingBytes_ waiting in sourceBuffer_ followed by
// byteCount bytes of data, then empties sourceBuffer_.
void WAVWriter::writePiece(const uint8_t* data, uint32_t byteCount) {
    size_t written = 0;
    const int error = writeAll(fd_, sourceBuffer_.data(), pendingBytes_, data, byteCount, &written);
    byteCount += pendingBytes_;
    pendingBytes_ = 0;
    if (error) {
        // Keep whole frames only, so that the header never describes half a frame.
        const size_t whole = written - written % format_.blockAlign;
        dataBytes_ += whole;
        if (whole != written) {
            (void)::ftruncate(fd_, static_cast<off_t>(kHeaderSize + dataBytes_));
            (void)::lseek(fd_, 0, SEEK_END);
        }
        fail("Failed to write data to file", error);
    }
    dataBytes_ += byteCount;
    const int64_t total = int64_t{bytesWrittenThisCall_} + byteCount;
    bytesWrittenThisCall_ =
        static_cast<int32_t>(std::min<int64_t>(total, std::numeric_limits<int32_t>::max()));
    if (dataBytes_ - dataAtLastUpdate_ >= updateInterval_) updateHeader();
}

// Brings the two sizes up to date. A crashed process leaves the kernel's page cache intact, so
// the file then plays up to this point. Against a power cut, the audio written since the last
// write-back is handed to the disk too, at most once a second of real time: a live recording
// gets it with every update, while audio written faster than real time (a conversion, the
// benchmark) leaves the rest to the kernel's own flusher instead of queueing small pieces. The
// call only starts the write-back and does not wait, so the main thread is never held up by a
// slow disk (the ring has only ~2 s of slack).
void WAVWriter::updateHeader() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastWriteBack_ >= std::chrono::seconds(1)) {
        const auto from = static_cast<off_t>(kHeaderSize + dataAtLastWriteBack_);
        const auto length = static_cast<off_t>(dataBytes_ - dataAtLastWriteBack_);
        if (::sync_file_range(fd_, from, length, SYNC_FILE_RANGE_WRITE) != 0 && errno != EINVAL &&
            errno != ESPIPE && errno != EROFS) {
            fail("Can not correct file header", errno);
        }
        dataAtLastWriteBack_ = dataBytes_;
        lastWriteBack_ = now;
    }
    uint8_t size[4];
    put32(size, static_cast<uint32_t>(36 + dataBytes_));
    if (const int error = pwriteAll(fd_, size, 4, 4)) fail("Can not correct file header", error);
    put32(size, static_cast<uint32_t>(dataBytes_));
    if (const int error = pwriteAll(fd_, size, 4, 40)) fail("Can not correct file header", error);
    dataAtLastUpdate_ = dataBytes_;
}

void WAVWriter::fail(const std::string& what, int error) {
    failure_ = withReason(what, error);
    throw WriterError(failure_);
}

void WAVWriter::Finish() {
    if (finished_) return;
    finished_ = true;
    std::string error;
    // The last piece, under 100 ms, is audio too; only a fraction of a frame is dropped.
    pendingBytes_ -= pendingBytes_ % format_.blockAlign;
    if (failure_.empty() && pendingBytes_ > 0) {
        try {
            writePiece(nullptr, 0);
        } catch (const WriterError& e) {
            error = e.what();
        }
    }
    pendingBytes_ = 0;
    try {
        updateHeader();
    } catch (const WriterError& e) {
        if (error.empty()) error = e.what();
    }
    if (fd_ >= 0 && ::close(fd_) != 0 && error.empty()) {
        error = withReason("Failed to write data to file", errno);
    }
    fd_ = -1;
    if (!error.empty()) throw WriterError(error);
}

void WAVWriter::closeFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::unique_ptr<Writer> createWAVWriter(const std::string& path, const WriterContext& context) {
    if (!context.captureFormat) throw WriterError("No capture format for the WAV writer");
    return std::make_unique<WAVWriter>(path, *context.captureFormat);
}
