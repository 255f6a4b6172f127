#include "writers/opuswriter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "writers/encodedoutput_p.h"
#include "common/logging.h"
#include "common/textutils.h"

namespace {

constexpr int kPacketsPerSecond = 50;  // libopus's frames of 20 ms
// Ogg pages that can begin in one second: the muxer's own at its page duration (1 s) or when
// a page's 255 segments are used up, and the one flushed every second.
constexpr int kPagesPerSecond = 4;
constexpr int kPageHeaderBytes = 27;
// Silence given to the resampler after the recording: more than half its filter (16 samples at
// FFmpeg's defaults, more when it lowers the rate).
constexpr int kDrainFrames = 256;

bool missingEncoder = false;

}  // namespace

// The encoder and the file, the resampler from the capture format to 48 kHz interleaved float,
// and the queue that cuts its output into the encoder's frames.
struct OpusWriter::Data {
    explicit Data(const std::string& path) : out(path, "Opus") {}
    ~Data() {
        if (!ffmpeg().loaded) return;
        ffmpeg().swr_free(&converter);
        if (queue) ffmpeg().av_audio_fifo_free(queue);
        ffmpeg().av_frame_free(&frame);
    }

    EncodedOutput out;
    SwrContext* converter = nullptr;
    AVAudioFifo* queue = nullptr;
    AVFrame* frame = nullptr;
    std::vector<float> converted;  // the resampler's output, before it joins the queue
    uint8_t partial[4] = {};       // the start of a sample frame, kept for the next Write
    uint32_t partialBytes = 0;
    int64_t inputFrames = 0;        // captured sample frames handed to the resampler
    int64_t queuedSamples = 0;      // the resampler's output put on the queue, at 48 kHz
    int64_t nextPts = 0;            // in samples at 48 kHz
    int64_t samplesSinceFlush = 0;  // encoded since the file last received everything
};

OpusWriter::OpusWriter(std::string path, const WaveFormat& format, int bitrateKbps)
    : Writer(std::move(path)),
      d_(std::make_unique<Data>(this->path())),
      format_(format),
      bitrateKbps_(std::clamp(bitrateKbps, kMinBitrateKbps, kMaxBitrateKbps)) {
    if (!isPcm16(format_)) {
        throw WriterError(
            "Can not create the Opus file: the capture format is not 16-bit PCM with 1 or 2 "
            "channels");
    }
    Data& d = *d_;
    d.out.prepare("ogg", missingEncoder ? "libopus-missing" : "libopus", "libopus encoder");
    AVCodecContext* encoder = d.out.encoder;
    encoder->sample_fmt = AV_SAMPLE_FMT_FLT;
    encoder->sample_rate = kSampleRate;
    encoder->time_base = {1, kSampleRate};
    encoder->bit_rate = int64_t{bitrateKbps_} * 1000;
    ffmpeg().av_channel_layout_default(&encoder->ch_layout, format_.channels);
    // A constant bitrate: the file grows by what the bitrate says, which is what the free-space
    // watch plans with (libopus's variable rate runs far above it on a steady tone).
    int error = ffmpeg().av_opt_set(encoder, "vbr", "off", AV_OPT_SEARCH_CHILDREN);
    if (error < 0) d.out.fail("create", "av_opt_set", error);
    d.out.openEncoder();

    AVChannelLayout input{};
    ffmpeg().av_channel_layout_default(&input, format_.channels);
    error = ffmpeg().swr_alloc_set_opts2(&d.converter, &encoder->ch_layout, AV_SAMPLE_FMT_FLT,
                                         kSampleRate, &input, AV_SAMPLE_FMT_S16,
                                         static_cast<int>(format_.sampleRate), 0, nullptr);
    if (error < 0) d.out.fail("create", "swr_alloc_set_opts2", error);
    error = ffmpeg().swr_init(d.converter);
    if (error < 0) d.out.fail("create", "swr_init", error);

    d.queue =
        ffmpeg().av_audio_fifo_alloc(AV_SAMPLE_FMT_FLT, format_.channels, 2 * encoder->frame_size);
    if (!d.queue) d.out.fail("create", "av_audio_fifo_alloc", AVERROR(ENOMEM));
    d.frame = ffmpeg().av_frame_alloc();
    if (!d.frame) d.out.fail("create", "av_frame_alloc", AVERROR(ENOMEM));
    d.frame->format = AV_SAMPLE_FMT_FLT;
    d.frame->sample_rate = kSampleRate;
    d.frame->nb_samples = encoder->frame_size;
    error = ffmpeg().av_channel_layout_copy(&d.frame->ch_layout, &encoder->ch_layout);
    if (error >= 0) error = ffmpeg().av_frame_get_buffer(d.frame, 0);
    if (error < 0) d.out.fail("create", "av_frame_get_buffer", error);

    d.out.createFile();
}

OpusWriter::~OpusWriter() {
    if (!finished_ && d_->out.headerWritten) {
        try {
            Finish();
        } catch (...) {
            // Nobody is left to tell but the log; the file holds what could be written.
            qCWarning(lcWriters, "Finishing the Opus file %s when it was dropped: %s",
                      path().c_str(), exceptionText(std::current_exception()).c_str());
        }
    }
}

uint32_t OpusWriter::bytesPerSecond() const {
    const int packetBytes = bitrateKbps_ * 1000 / 8 / kPacketsPerSecond;
    const int lacingBytes = packetBytes / 255 + 1;  // each packet's length in the page header
    return static_cast<uint32_t>(kPacketsPerSecond * (packetBytes + lacingBytes) +
                                 kPagesPerSecond * kPageHeaderBytes);
}

int32_t OpusWriter::Write(const uint8_t* buffer, uint32_t byteCount) {
    if (finished_) throw WriterError("Can not write the Opus file: it is already closed");
    if (!failure_.empty()) throw WriterError(failure_);
    if (byteCount == 0) return 0;
    Data& d = *d_;
    const uint32_t frameBytes = format_.blockAlign;
    int64_t written = 0;
    try {
        if (d.partialBytes > 0) {
            const uint32_t take = std::min(byteCount, frameBytes - d.partialBytes);
            std::memcpy(d.partial + d.partialBytes, buffer, take);
            d.partialBytes += take;
            buffer += take;
            byteCount -= take;
            if (d.partialBytes < frameBytes) return 0;
            convert(d.partial, 1);
            ++d.inputFrames;
            d.partialBytes = 0;
        }
        const uint32_t frames = byteCount / frameBytes;
        if (frames > 0) convert(buffer, static_cast<int>(frames));
        d.inputFrames += frames;
        d.partialBytes = byteCount - frames * frameBytes;
        std::memcpy(d.partial, buffer + frames * frameBytes, d.partialBytes);
        written = encodeQueued(false);
        if (d.samplesSinceFlush >= kSampleRate) {
            d.out.flush();
            d.samplesSinceFlush = 0;
        }
    } catch (const WriterError& e) {
        failWrite(e.what());
    }
    return static_cast<int32_t>(std::min<int64_t>(written, std::numeric_limits<int32_t>::max()));
}

// Resamples `frames` interleaved 16-bit sample frames (null: drains the resampler) onto the
// queue, up to `limit` samples queued in all.
void OpusWriter::convert(const uint8_t* input, int frames, int64_t limit) {
    Data& d = *d_;
    const int capacity = ffmpeg().swr_get_out_samples(d.converter, frames);
    if (capacity < 0) d.out.fail("write", "swr_get_out_samples", capacity);
    const size_t values = static_cast<size_t>(capacity) * format_.channels;
    if (d.converted.size() < values) d.converted.resize(values);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(d.converted.data())};
    const uint8_t* in[1] = {input};
    const int made = ffmpeg().swr_convert(d.converter, out, capacity, input ? in : nullptr, frames);
    if (made < 0) d.out.fail("write", "swr_convert", made);
    const auto take = static_cast<int>(std::clamp<int64_t>(limit - d.queuedSamples, 0, made));
    if (take == 0) return;
    const int queued = ffmpeg().av_audio_fifo_write(d.queue, reinterpret_cast<void**>(out), take);
    if (queued < take)
        d.out.fail("write", "av_audio_fifo_write", queued < 0 ? queued : AVERROR(ENOMEM));
    d.queuedSamples += take;
}

// Encodes every whole frame in the queue, and with final the rest as a shorter last frame.
// Returns the encoded bytes handed to the muxer.
int64_t OpusWriter::encodeQueued(bool final) {
    Data& d = *d_;
    const int frameSize = d.out.encoder->frame_size;
    int64_t written = 0;
    for (;;) {
        const int queued = ffmpeg().av_audio_fifo_size(d.queue);
        if (queued == 0 || (queued < frameSize && !final)) return written;
        d.frame->nb_samples = frameSize;
        int error = ffmpeg().av_frame_make_writable(d.frame);
        if (error < 0) d.out.fail("write", "av_frame_make_writable", error);
        const int got = ffmpeg().av_audio_fifo_read(
            d.queue, reinterpret_cast<void**>(d.frame->data), std::min(queued, frameSize));
        if (got < 0) d.out.fail("write", "av_audio_fifo_read", got);
        // The encoder takes a last frame shorter than the others and marks the packet's padding,
        // which the muxer leaves out of the file's length.
        d.frame->nb_samples = got;
        d.frame->pts = d.nextPts;
        d.nextPts += got;
        d.samplesSinceFlush += got;
        written += d.out.encode(d.frame);
    }
}

void OpusWriter::failWrite(const std::string& message) {
    failure_ = message;
    throw WriterError(failure_);
}

void OpusWriter::Finish() {
    if (finished_) return;
    finished_ = true;
    Data& d = *d_;
    std::string error;
    try {
        if (failure_.empty()) {
            // The resampler hands out a sample only once its filter has seen the input that
            // follows it, and drains nothing of a recording shorter than the filter: silence
            // after the end brings out the last samples, and whatever comes of the silence
            // itself is cut off, so the file holds the recording's length exactly. A trailing
            // part of a sample frame is no audio and is dropped.
            const int64_t wanted = ffmpeg().av_rescale(d.inputFrames, kSampleRate,
                                                       static_cast<int64_t>(format_.sampleRate));
            const std::vector<uint8_t> silence(kDrainFrames * format_.blockAlign, 0);
            convert(silence.data(), kDrainFrames, wanted);
            convert(nullptr, 0, wanted);
            encodeQueued(true);
            d.out.encode(nullptr);
        }
        d.out.finish();
    } catch (const WriterError& e) {
        error = e.what();
    }
    d.out.close();
    if (!error.empty()) throw WriterError(error);
}

std::unique_ptr<Writer> createOpusWriter(const std::string& path, const WaveFormat& captureFormat,
                                         int bitrateKbps) {
    return std::make_unique<OpusWriter>(path, captureFormat, bitrateKbps);
}

void simulateMissingOpusEncoder(bool missing) {
    missingEncoder = missing;
}
