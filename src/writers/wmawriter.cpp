#include "writers/wmawriter.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/logging.h"
#include "common/textutils.h"
#include "ffmpeg/ffmpegapi.h"
#include "writers/recordingfile.h"
#include "writers/wmaformats.h"

namespace {

constexpr double kUnitsPerSecond = 10000000.0;  // sampleTime counts 100-ns units
constexpr double kFlushEveryUnits = 2 * kUnitsPerSecond;

bool usableInput(const WaveFormat* format) {
    return format && isPcm16(*format);
}

}  // namespace

// Everything FFmpeg: the muxer with its open file, the encoder, the converter from the capture
// format to the encoder's planar float, and the queue that cuts the converted audio into the
// encoder's fixed-size frames.
struct WMAwriter::Data {
    const WaveFormat* captureFormat = nullptr;  // the window's record, read on every Write
    std::string path;
    int fd = -1;  // the recording's file as created; the muxer writes through its own

    AVFormatContext* muxer = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* encoder = nullptr;
    SwrContext* converter = nullptr;
    AVAudioFifo* queue = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    bool headerWritten = false;

    WaveFormat converterInput;     // the capture format the converter was set up for
    std::vector<uint8_t> partial;  // bytes of an incomplete sample frame, kept for the next Write
    std::vector<float> planes[2];  // converter output, one plane per channel
    int64_t nextPts = 0;           // timestamp of the next frame, in samples at the encoder's rate
    int64_t minNextPts = 0;        // end of the last frame handed to the encoder
    double flushedAt = 0;          // sampleTime when the file last received what was encoded

    ~Data() {
        if (!ffmpeg().loaded) return;  // nothing was created
        if (muxer && muxer->pb) ffmpeg().avio_closep(&muxer->pb);
        if (fd >= 0) ::close(fd);
        ffmpeg().avformat_free_context(muxer);
        ffmpeg().avcodec_free_context(&encoder);
        ffmpeg().swr_free(&converter);
        if (queue) ffmpeg().av_audio_fifo_free(queue);
        ffmpeg().av_frame_free(&frame);
        ffmpeg().av_packet_free(&packet);
    }

    // Sets the converter up for input in `input`; audio still inside it is moved to the queue.
    int configureConverter(const WaveFormat& input) {
        if (converter) {
            const int flushed = convert(nullptr, 0);
            if (flushed < 0) return flushed;
        }
        AVChannelLayout inLayout;
        ffmpeg().av_channel_layout_default(&inLayout, input.channels);
        ffmpeg().swr_free(&converter);
        int error = ffmpeg().swr_alloc_set_opts2(
            &converter, &encoder->ch_layout, AV_SAMPLE_FMT_FLTP, encoder->sample_rate, &inLayout,
            AV_SAMPLE_FMT_S16, static_cast<int>(input.sampleRate), 0, nullptr);
        if (error >= 0) error = ffmpeg().swr_init(converter);
        converterInput = input;
        return error;
    }

    // Converts `frames` interleaved 16-bit frames (null: what the converter still holds) and
    // appends the result to the queue. Returns the frames queued or a negative error.
    int convert(const uint8_t* input, int frames) {
        const int capacity = ffmpeg().swr_get_out_samples(converter, frames);
        if (capacity < 0) return capacity;
        const int channels = encoder->ch_layout.nb_channels;
        uint8_t* out[2] = {};
        for (int c = 0; c < channels; ++c) {
            if (planes[c].size() < static_cast<size_t>(capacity)) planes[c].resize(capacity);
            out[c] = reinterpret_cast<uint8_t*>(planes[c].data());
        }
        const uint8_t* in[1] = {input};
        const int made =
            ffmpeg().swr_convert(converter, out, capacity, input ? in : nullptr, frames);
        if (made <= 0) return made;
        const int queued = ffmpeg().av_audio_fifo_write(queue, reinterpret_cast<void**>(out), made);
        return queued < made ? AVERROR(ENOMEM) : queued;
    }
};

WMAwriter::WMAwriter(const std::string& path, const WriterContext& context)
    : Writer(path), d_(std::make_unique<Data>()) {
    d_->captureFormat = context.captureFormat;
    d_->path = path;
    createSteps(context);
}

WMAwriter::~WMAwriter() {
    if (!finished_) {
        try {
            Finish();
        } catch (...) {
            // A destructor must not throw; Finish has already closed what it could.
            qCWarning(lcWriters, "Finishing the WMA file %s when it was dropped: %s",
                      path().c_str(), exceptionText(std::current_exception()).c_str());
        }
    }
}

void WMAwriter::createSteps(const WriterContext& context) {
    Data& d = *d_;
    bool fileOpened = false;
    // Abandons creation with the step's text: every step below produces something that a later
    // one needs. The caller tells the user.
    auto fail = [&](const char* message, const std::string& reason) {
        if (fileOpened) ffmpeg().avio_closep(&d.muxer->pb);
        if (d.fd >= 0) {
            discardRecordingFile(d.fd, d.path);
            d.fd = -1;
        }
        throw WriterError(reason.empty() ? std::string(message)
                                         : std::string(message) + ": " + reason);
    };

    if (!ffmpeg().loaded) fail("Can not start the WMA encoder", "the FFmpeg libraries are missing");

    const int wmaCodec = context.settings.wmaCodec;
    const WmaFormatRow row =
        context.wmaFormats ? context.wmaFormats->row(wmaCodec) : WmaFormatRow{};

    int error = ffmpeg().avformat_alloc_output_context2(&d.muxer, nullptr, "asf", d.path.c_str());
    if (error < 0 || !d.muxer) fail("Can not start the WMA encoder", ffmpegErrorText(error));

    const AVCodec* codec =
        ffmpeg().avcodec_find_encoder_by_name(wmaEncoderName(row.codecNumber).c_str());
    if (!codec) fail("Can not find the WMA encoder", "no WMA encoder");

    const std::vector<WmaCodecFormat>& formats = wmaCodecFormats(row.codecNumber);
    if (row.formatNumber < 0 || static_cast<size_t>(row.formatNumber) >= formats.size()) {
        fail("Can not find the chosen WMA format", "no such format");
    }
    const WmaCodecFormat& format = formats[static_cast<size_t>(row.formatNumber)];

    d.stream = ffmpeg().avformat_new_stream(d.muxer, nullptr);
    if (!d.stream) fail("Can not add the audio stream", "out of memory");

    d.encoder = ffmpeg().avcodec_alloc_context3(codec);
    if (!d.encoder) fail("Can not set up the WMA encoder", "out of memory");
    d.encoder->sample_rate = format.sampleRate;
    d.encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    d.encoder->bit_rate = format.bitrate;
    bytesPerSecond_ = static_cast<uint32_t>(std::max(0, format.bitrate) / 8);
    d.encoder->time_base = {1, format.sampleRate};
    ffmpeg().av_channel_layout_default(&d.encoder->ch_layout, format.channelCount);
    if (d.muxer->oformat->flags & AVFMT_GLOBALHEADER) {
        d.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    error = ffmpeg().avcodec_open2(d.encoder, codec, nullptr);
    if (error < 0) fail("Can not set up the WMA encoder", ffmpegErrorText(error));
    if (d.encoder->frame_size <= 0) fail("Can not set up the WMA encoder", "no frame size");

    error = ffmpeg().avcodec_parameters_from_context(d.stream->codecpar, d.encoder);
    if (error < 0) fail("Can not add the audio stream", ffmpegErrorText(error));
    d.stream->time_base = d.encoder->time_base;

    if (!usableInput(d.captureFormat)) fail("Can not set up the WMA writer", "no capture format");
    d.queue = ffmpeg().av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, format.channelCount,
                                           2 * d.encoder->frame_size);
    d.frame = ffmpeg().av_frame_alloc();
    d.packet = ffmpeg().av_packet_alloc();
    if (!d.queue || !d.frame || !d.packet) fail("Can not set up the WMA writer", "out of memory");
    d.frame->format = AV_SAMPLE_FMT_FLTP;
    d.frame->sample_rate = format.sampleRate;
    d.frame->nb_samples = d.encoder->frame_size;
    error = ffmpeg().av_channel_layout_copy(&d.frame->ch_layout, &d.encoder->ch_layout);
    if (error >= 0) error = ffmpeg().av_frame_get_buffer(d.frame, 0);
    if (error >= 0) error = d.configureConverter(*d.captureFormat);
    if (error < 0) fail("Can not set up the WMA writer", ffmpegErrorText(error));

    // Created here, without following a link, and opened by the muxer through this process's
    // own descriptor, so that nothing planted under the name meanwhile can be written.
    try {
        d.fd = createRecordingFile(d.path, false);
    } catch (const WriterError& e) {
        fail("Can not open the file", e.what());
    }
    const std::string opened = "/proc/self/fd/" + std::to_string(d.fd);
    error = ffmpeg().avio_open(&d.muxer->pb, opened.c_str(), AVIO_FLAG_WRITE);
    if (error < 0) fail("Can not open the file", ffmpegErrorText(error));
    fileOpened = true;

    error = ffmpeg().avformat_write_header(d.muxer, nullptr);
    if (error < 0) fail("Can not begin writing", ffmpegErrorText(error));
    d.headerWritten = true;
    // The decoder gives nothing for the first frame it gets (its transform needs the one
    // before), so a frame of silence ahead of time 0 keeps the recording's first samples.
    d.nextPts = -d.encoder->frame_size;
    try {
        encodeFrame(false);
    } catch (const WriterError& e) {
        fail("Can not begin writing", e.what());
    }
    sampleTime_ = 0;
}

int32_t WMAwriter::Write(const uint8_t* buffer, uint32_t byteCount) {
    Data& d = *d_;
    if (byteCount == 0 || finished_ || !buffer) return 0;
    const WaveFormat& now = *d.captureFormat;
    // The caller ends the recording once on this failure, as for a full disk.
    auto cannotMakeSample = [&]() -> int32_t {
        throw WriterError("Can not write WMA: the capture format changed to " +
                          std::to_string(now.sampleRate) + " Hz, " + std::to_string(now.channels) +
                          " channels, which WMA cannot take");
    };
    if (!usableInput(&now)) return cannotMakeSample();
    if (now.sampleRate != d.converterInput.sampleRate ||
        now.channels != d.converterInput.channels) {
        d.partial.clear();
        if (d.configureConverter(now) < 0) return cannotMakeSample();
    }

    // A block that starts with an empty queue sets the timestamps; after that frames follow
    // each other without a gap.
    if (ffmpeg().av_audio_fifo_size(d.queue) == 0) {
        const auto units = static_cast<int64_t>(sampleTime_);
        const int64_t delay = ffmpeg().swr_get_delay(d.converter, d.encoder->sample_rate);
        d.nextPts = std::max(d.minNextPts,
                             ffmpeg().av_rescale(units, d.encoder->sample_rate, 10000000) - delay);
    }

    const uint32_t frameBytes = 2u * now.channels;
    const uint8_t* input = buffer;
    uint32_t available = byteCount;
    std::vector<uint8_t> joined;
    if (!d.partial.empty()) {
        joined.assign(d.partial.begin(), d.partial.end());
        joined.insert(joined.end(), buffer, buffer + byteCount);
        input = joined.data();
        available = static_cast<uint32_t>(joined.size());
    }
    const uint32_t frames = available / frameBytes;
    const uint32_t used = frames * frameBytes;
    std::vector<uint8_t> rest(input + used, input + available);
    if (frames > 0 && d.convert(input, static_cast<int>(frames)) < 0) return cannotMakeSample();
    d.partial.swap(rest);

    encodeQueued(false);
    sampleTime_ +=
        byteCount / (static_cast<double>(now.sampleRate) * 2.0 * now.channels) * kUnitsPerSecond;
    // What is encoded reaches the file at least every 2 s of audio, so that a recording cut off
    // (a kill, a crash, a dead sound server) decodes up to there, as WAV and MP3 files do.
    if (sampleTime_ - d.flushedAt >= kFlushEveryUnits) {
        d.flushedAt = sampleTime_;
        ffmpeg().avio_flush(d.muxer->pb);
        if (d.muxer->pb->error < 0)
            writeFailed("Can not write the sound to the file", d.muxer->pb->error);
    }
    return 0;
}

void WMAwriter::encodeQueued(bool final) {
    Data& d = *d_;
    while (ffmpeg().av_audio_fifo_size(d.queue) >= d.encoder->frame_size ||
           (final && ffmpeg().av_audio_fifo_size(d.queue) > 0)) {
        encodeFrame(true);
    }
}

void WMAwriter::encodeFrame(bool fromQueue) {
    Data& d = *d_;
    const int frameSize = d.encoder->frame_size;
    int error = ffmpeg().av_frame_make_writable(d.frame);
    if (error < 0) writeFailed("Can not encode the sound", error);
    int got = 0;
    if (fromQueue) {
        got = std::max(0, ffmpeg().av_audio_fifo_read(
                              d.queue, reinterpret_cast<void**>(d.frame->data), frameSize));
    }
    if (got < frameSize) {
        ffmpeg().av_samples_set_silence(d.frame->data, got, frameSize - got,
                                        d.encoder->ch_layout.nb_channels, AV_SAMPLE_FMT_FLTP);
    }
    d.frame->nb_samples = frameSize;
    d.frame->pts = d.nextPts;
    d.nextPts += frameSize;
    d.minNextPts = d.nextPts;
    error = ffmpeg().avcodec_send_frame(d.encoder, d.frame);
    if (error < 0) writeFailed("Can not encode the sound", error);
    drainEncoder();
}

void WMAwriter::drainEncoder() {
    Data& d = *d_;
    for (;;) {
        int error = ffmpeg().avcodec_receive_packet(d.encoder, d.packet);
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return;
        if (error < 0) writeFailed("Can not encode the sound", error);
        d.packet->stream_index = d.stream->index;
        ffmpeg().av_packet_rescale_ts(d.packet, d.encoder->time_base, d.stream->time_base);
        error = ffmpeg().av_write_frame(d.muxer, d.packet);
        ffmpeg().av_packet_unref(d.packet);
        if (error >= 0 && d.muxer->pb->error < 0) error = d.muxer->pb->error;
        if (error < 0) writeFailed("Can not write the sound to the file", error);
    }
}

void WMAwriter::Finish() {
    if (finished_) return;
    finished_ = true;
    Data& d = *d_;
    if (!d.headerWritten) return;
    std::string failure;
    try {
        // The converter's tail, the queue (the last frame padded with silence), then what the
        // encoder still holds, then the trailer that completes the header.
        if (d.convert(nullptr, 0) < 0) writeFailed("Can not encode the sound", AVERROR(ENOMEM));
        encodeQueued(true);
        int error = ffmpeg().avcodec_send_frame(d.encoder, nullptr);
        if (error < 0) writeFailed("Can not encode the sound", error);
        drainEncoder();
        error = ffmpeg().av_write_trailer(d.muxer);
        if (error >= 0 && d.muxer->pb->error < 0) error = d.muxer->pb->error;
        if (error < 0) writeFailed("Can not complete the WMA file", error);
    } catch (const WriterError& e) {
        failure = e.what();
    }
    const int closeError = closeFile();
    if (!failure.empty()) throw WriterError(failure);
    if (closeError < 0) writeFailed("Can not complete the WMA file", closeError);
}

int WMAwriter::closeFile() {
    Data& d = *d_;
    if (!d.muxer || !d.muxer->pb) return 0;
    ffmpeg().avio_flush(d.muxer->pb);
    const int error = d.muxer->pb->error;
    const int closed = ffmpeg().avio_closep(&d.muxer->pb);
    if (d.fd >= 0) ::close(d.fd);
    d.fd = -1;
    return error < 0 ? error : closed;
}

void WMAwriter::writeFailed(const char* what, int error) {
    throw WriterError(std::string(what) + " " + path() + ": " + ffmpegErrorText(error));
}

std::unique_ptr<Writer> createWMAwriter(const std::string& path, const WriterContext& context) {
    return std::make_unique<WMAwriter>(path, context);
}
