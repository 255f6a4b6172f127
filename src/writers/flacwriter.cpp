#include "writers/flacwriter.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "writers/encodedoutput_p.h"
#include "common/logging.h"
#include "common/textutils.h"

// The encoder and the file, and the encoder frame being filled: interleaved 16-bit samples,
// exactly the capture's bytes, so nothing is converted.
struct FlacWriter::Data {
    explicit Data(const std::string& path) : out(path, "FLAC") {}
    ~Data() {
        if (ffmpeg().loaded) ffmpeg().av_frame_free(&frame);
    }

    EncodedOutput out;
    AVFrame* frame = nullptr;
    uint32_t frameBytes = 0;        // bytes of one full encoder frame
    uint32_t filled = 0;            // bytes waiting in frame
    int64_t nextPts = 0;            // in samples
    int64_t samplesSinceFlush = 0;  // encoded since the file last received everything
};

FlacWriter::FlacWriter(std::string path, const WaveFormat& format, int compressionLevel)
    : Writer(std::move(path)),
      d_(std::make_unique<Data>(this->path())),
      format_(format),
      compressionLevel_(std::clamp(compressionLevel, kMinCompressionLevel, kMaxCompressionLevel)) {
    if (!isPcm16(format_)) {
        throw WriterError(
            "Can not create the FLAC file: the capture format is not 16-bit PCM with 1 or 2 "
            "channels");
    }
    Data& d = *d_;
    d.out.prepare("flac", "flac", "FLAC encoder");
    AVCodecContext* encoder = d.out.encoder;
    const auto rate = static_cast<int>(format_.sampleRate);
    encoder->sample_fmt = AV_SAMPLE_FMT_S16;
    encoder->sample_rate = rate;
    encoder->time_base = {1, rate};
    encoder->compression_level = compressionLevel_;
    ffmpeg().av_channel_layout_default(&encoder->ch_layout, format_.channels);
    d.out.openEncoder();

    d.frame = ffmpeg().av_frame_alloc();
    if (!d.frame) d.out.fail("create", "av_frame_alloc", AVERROR(ENOMEM));
    d.frame->format = AV_SAMPLE_FMT_S16;
    d.frame->sample_rate = rate;
    d.frame->nb_samples = encoder->frame_size;
    int error = ffmpeg().av_channel_layout_copy(&d.frame->ch_layout, &encoder->ch_layout);
    if (error >= 0) error = ffmpeg().av_frame_get_buffer(d.frame, 0);
    if (error < 0) d.out.fail("create", "av_frame_get_buffer", error);
    d.frameBytes = static_cast<uint32_t>(encoder->frame_size) * format_.blockAlign;

    d.out.createFile();
}

FlacWriter::~FlacWriter() {
    if (!finished_ && d_->out.headerWritten) {
        try {
            Finish();
        } catch (...) {
            // Nobody is left to tell but the log; the file holds what could be written.
            qCWarning(lcWriters, "Finishing the FLAC file %s when it was dropped: %s",
                      path().c_str(), exceptionText(std::current_exception()).c_str());
        }
    }
}

int32_t FlacWriter::Write(const uint8_t* buffer, uint32_t byteCount) {
    if (finished_) throw WriterError("Can not write the FLAC file: it is already closed");
    if (!failure_.empty()) throw WriterError(failure_);
    if (byteCount == 0) return 0;
    Data& d = *d_;
    int64_t written = 0;
    try {
        while (byteCount > 0) {
            if (d.filled == 0) {
                // The encoder may still hold a reference to the frame it was last given.
                const int error = ffmpeg().av_frame_make_writable(d.frame);
                if (error < 0) d.out.fail("write", "av_frame_make_writable", error);
            }
            const uint32_t take = std::min(byteCount, d.frameBytes - d.filled);
            std::memcpy(d.frame->data[0] + d.filled, buffer, take);
            d.filled += take;
            buffer += take;
            byteCount -= take;
            if (d.filled == d.frameBytes) {
                written += encodeFrame(d.out.encoder->frame_size);
            }
        }
        if (d.samplesSinceFlush >= format_.sampleRate) {
            d.out.flush();
            d.samplesSinceFlush = 0;
        }
    } catch (const WriterError& e) {
        failWrite(e.what());
    }
    return static_cast<int32_t>(std::min<int64_t>(written, std::numeric_limits<int32_t>::max()));
}

// Encodes the first `samples` sample frames waiting in the frame and empties it. Returns the
// encoded bytes handed to the file.
int64_t FlacWriter::encodeFrame(int samples) {
    Data& d = *d_;
    d.frame->nb_samples = samples;
    d.frame->pts = d.nextPts;
    d.nextPts += samples;
    d.samplesSinceFlush += samples;
    d.filled = 0;
    return d.out.encode(d.frame);
}

void FlacWriter::failWrite(const std::string& message) {
    failure_ = message;
    throw WriterError(failure_);
}

void FlacWriter::Finish() {
    if (finished_) return;
    finished_ = true;
    Data& d = *d_;
    std::string error;
    try {
        if (failure_.empty()) {
            const int samples = static_cast<int>(d.filled / format_.blockAlign);
            if (samples > 0) encodeFrame(samples);
            // The encoder's last packet carries the final header: totals and MD5.
            d.out.encode(nullptr);
        }
        d.out.finish();
    } catch (const WriterError& e) {
        error = e.what();
    }
    d.out.close();
    if (!error.empty()) throw WriterError(error);
}

std::unique_ptr<Writer> createFlacWriter(const std::string& path, const WaveFormat& captureFormat,
                                         int compressionLevel) {
    return std::make_unique<FlacWriter>(path, captureFormat, compressionLevel);
}
