#include "playback/audiofiledecoder.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "ffmpeg/ffmpegapi.h"

namespace {

constexpr int64_t kUnitsPerSecond = 10000000;  // media times count 100-ns units
// Damaged packets in a row after which the rest of the file counts as unreadable: a file of
// garbage ends instead of being searched packet by packet for ever.
constexpr int kMaxFailuresInARow = 1000;
// A seek lands this far before the wanted sample and decodes up to it, so that decoders that
// carry state from frame to frame (MP3's bit reservoir) deliver clean audio at the target.
constexpr int64_t kSeekPrerollDivisor = 10;  // 1/10 s

[[noreturn]] void fail(AudioReadFailure failure, const char* message) {
    throw AudioReadError(failure, message);
}

// An FFmpeg failure while opening, with FFmpeg's own text. FFmpeg answers a file it cannot make
// sense of (an empty one among them) with "invalid argument" at times: that is invalid data,
// not a caller's mistake.
[[noreturn]] void failFfmpeg(int error) {
    if (error == AVERROR_STREAM_NOT_FOUND)
        fail(AudioReadFailure::NoAudioStream, "The file holds no audio stream");
    if (error == AVERROR(EINVAL)) error = AVERROR_INVALIDDATA;
    throw AudioReadError(AudioReadFailure::Library,
                         "Opening the file failed: " + ffmpegErrorText(error), error);
}

// What the user knows the format as, from the stream's codec and, for plain PCM, the container.
std::string formatNameOf(const AVCodecContext* codec, const AVFormatContext* input) {
    switch (codec->codec_id) {
        case AV_CODEC_ID_MP3:
            return "MP3";
        case AV_CODEC_ID_WMAV1:
        case AV_CODEC_ID_WMAV2:
        case AV_CODEC_ID_WMAPRO:
        case AV_CODEC_ID_WMALOSSLESS:
        case AV_CODEC_ID_WMAVOICE:
            return "WMA";
        case AV_CODEC_ID_FLAC:
            return "FLAC";
        case AV_CODEC_ID_OPUS:
            return "Opus";
        case AV_CODEC_ID_VORBIS:
            return "Vorbis";
        case AV_CODEC_ID_AAC:
            return "AAC";
        default:
            break;
    }
    const bool pcm = codec->codec_id >= AV_CODEC_ID_FIRST_AUDIO &&
                     codec->codec_id < AV_CODEC_ID_ADPCM_IMA_QT;
    if (pcm && input->iformat && std::strcmp(input->iformat->name, "wav") == 0) return "WAV";
    std::string name = codec->codec && codec->codec->name ? codec->codec->name : "audio";
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

int64_t samplesToTime(int64_t samples, int rate) {
    return samples * kUnitsPerSecond / rate;
}

}  // namespace

AudioReadError::AudioReadError(AudioReadFailure failure, const std::string& message,
                               int libraryCode)
    : std::runtime_error(message), failure_(failure), libraryCode_(libraryCode) {}

// The open file: demuxer, decoder and the converter to the output format. `pending` holds
// converted bytes not yet handed out; its first byte is sample frame `nextSample`.
struct AudioFileDecoder::Data {
    std::string path;
    AVFormatContext* input = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* converter = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    AVSampleFormat outFormat = AV_SAMPLE_FMT_S16;
    int channels = 0;
    int rate = 0;
    int frameBytes = 0;

    // The input the converter was made for.
    int convertedFormat = -1;
    int convertedRate = 0;
    AVChannelLayout convertedLayout{};

    std::vector<uint8_t> pending;
    size_t pendingAt = 0;
    int64_t nextSample = 0;
    // After a seek: the sample the next byte must be; decoded samples before it are dropped.
    // -1 when no seek is being completed.
    int64_t seekTarget = -1;
    int64_t origin = 0;  // timestamp of the file's first decoded sample, in the stream's units
    bool originKnown = false;
    bool draining = false;  // the demuxer has ended; the decoder is handing out what it holds
    bool finished = false;  // nothing more comes

    ~Data() { close(); }

    void close() {
        if (!ffmpeg().loaded) return;
        ffmpeg().av_frame_free(&frame);
        ffmpeg().av_packet_free(&packet);
        ffmpeg().swr_free(&converter);
        ffmpeg().av_channel_layout_uninit(&convertedLayout);
        ffmpeg().avcodec_free_context(&codec);
        ffmpeg().avformat_close_input(&input);
        convertedFormat = -1;
    }

    void open() {
        const FfmpegApi& av = ffmpeg();
        int error = av.avformat_open_input(&input, path.c_str(), nullptr, nullptr);
        if (error < 0) failFfmpeg(error);
        error = av.avformat_find_stream_info(input, nullptr);
        if (error < 0) failFfmpeg(error);
        const AVCodec* decoder = nullptr;
        stream = av.av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (stream < 0) failFfmpeg(stream);
        codec = av.avcodec_alloc_context3(decoder);
        packet = av.av_packet_alloc();
        frame = av.av_frame_alloc();
        if (!codec || !packet || !frame) failFfmpeg(AVERROR(ENOMEM));
        error = av.avcodec_parameters_to_context(codec, input->streams[stream]->codecpar);
        if (error >= 0) error = av.avcodec_open2(codec, decoder, nullptr);
        if (error < 0) failFfmpeg(error);
        if (codec->sample_rate <= 0)
            fail(AudioReadFailure::NoDecoder, "No decoder fits the file's audio");
        channels = codec->ch_layout.nb_channels;
        rate = codec->sample_rate;
        outFormat = codec->sample_fmt != AV_SAMPLE_FMT_NONE &&
                            av.av_get_packed_sample_fmt(codec->sample_fmt) == AV_SAMPLE_FMT_U8
                        ? AV_SAMPLE_FMT_U8
                        : AV_SAMPLE_FMT_S16;
        frameBytes = channels * av.av_get_bytes_per_sample(outFormat);
        pending.clear();
        pendingAt = 0;
        nextSample = 0;
        seekTarget = -1;
        draining = finished = false;
        originKnown = false;
        decodeMore();  // the first frame fixes the origin of every later seek
    }

    int64_t duration() const {
        const AVStream* s = input->streams[stream];
        if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
            return ffmpeg().av_rescale(s->duration, int64_t(s->time_base.num) * kUnitsPerSecond,
                                       s->time_base.den);
        if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
            return input->duration * (kUnitsPerSecond / AV_TIME_BASE);
        return 0;
    }

    bool prepareConverter() {
        const FfmpegApi& av = ffmpeg();
        const bool same = converter && convertedFormat == frame->format &&
                          convertedRate == frame->sample_rate &&
                          convertedLayout.nb_channels == frame->ch_layout.nb_channels;
        if (same) return true;
        av.swr_free(&converter);
        av.av_channel_layout_uninit(&convertedLayout);
        AVChannelLayout in{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels == 0)
            av.av_channel_layout_default(&in, frame->ch_layout.nb_channels);
        else
            av.av_channel_layout_copy(&in, &frame->ch_layout);
        AVChannelLayout out{};
        av.av_channel_layout_default(&out, channels);
        int error = av.swr_alloc_set_opts2(&converter, &out, outFormat, rate, &in,
                                           AVSampleFormat(frame->format), frame->sample_rate, 0,
                                           nullptr);
        if (error >= 0) error = av.swr_init(converter);
        av.av_channel_layout_uninit(&out);
        if (error < 0 || in.nb_channels <= 0) {
            av.av_channel_layout_uninit(&in);
            av.swr_free(&converter);
            return false;
        }
        convertedLayout = in;
        convertedFormat = frame->format;
        convertedRate = frame->sample_rate;
        return true;
    }

    // Converts `frame` (or, with none, what the converter still holds) onto `pending`.
    void convert(bool flush) {
        const FfmpegApi& av = ffmpeg();
        const int inSamples = flush ? 0 : frame->nb_samples;
        const int room = av.swr_get_out_samples(converter, inSamples);
        if (room <= 0) return;
        if (pendingAt > 0) {
            pending.erase(pending.begin(), pending.begin() + long(pendingAt));
            pendingAt = 0;
        }
        const size_t before = pending.size();
        pending.resize(before + size_t(room) * size_t(frameBytes));
        uint8_t* out = pending.data() + before;
        const int made =
            av.swr_convert(converter, &out, room,
                           flush ? nullptr : const_cast<const uint8_t**>(frame->extended_data),
                           inSamples);
        pending.resize(before + size_t(std::max(made, 0)) * size_t(frameBytes));
    }

    // After a seek, drops what lies before seekTarget. The first frame's timestamp tells which
    // sample the decoded audio starts at.
    void completeSeek(int64_t frameSample) {
        if (seekTarget < 0) return;
        const size_t available = pending.size() - pendingAt;
        if (frameSample > seekTarget) {
            // Landed after the target (a container that cannot seek finely): the media times
            // follow the audio actually delivered.
            nextSample = frameSample;
            seekTarget = -1;
            return;
        }
        const size_t drop = size_t(seekTarget - frameSample) * size_t(frameBytes);
        if (drop >= available) {
            pendingAt = pending.size();
            return;  // the target lies in a later frame
        }
        pendingAt += drop;
        nextSample = seekTarget;
        seekTarget = -1;
    }

    // Drops the next `frames` sample frames, counting.
    void skip(int64_t frames) {
        while (frames > 0) {
            const int64_t available = int64_t(pending.size() - pendingAt) / frameBytes;
            const int64_t dropped = std::min(available, frames);
            pendingAt += size_t(dropped) * size_t(frameBytes);
            nextSample += dropped;
            frames -= dropped;
            if (frames > 0) {
                if (finished) return;
                decodeMore();
            }
        }
    }

    // Decodes until `pending` grows or the file ends.
    void decodeMore() {
        const FfmpegApi& av = ffmpeg();
        int failures = 0;
        while (!finished) {
            int error = av.avcodec_receive_frame(codec, frame);
            if (error >= 0) {
                int64_t frameSample = -1;
                const int64_t pts = frame->best_effort_timestamp;
                if (!originKnown) {
                    // The first sample handed out is sample 0. It lies at the stream's start
                    // (which counts the encoder delay that MP3's decoder drops, although the
                    // first frame's timestamp does not), or at the first frame's timestamp
                    // when that is later (WMA's decoder primes on its first packets).
                    const AVStream* s = input->streams[stream];
                    origin = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
                    if (pts != AV_NOPTS_VALUE) origin = std::max(origin, pts);
                    originKnown = true;
                }
                if (seekTarget >= 0 && pts != AV_NOPTS_VALUE) {
                    const AVStream* s = input->streams[stream];
                    frameSample = av.av_rescale(pts - origin, int64_t(s->time_base.num) * rate,
                                                s->time_base.den);
                    // Timestamps coarser than a sample (ASF counts milliseconds) are rounded;
                    // frames of a fixed size put the true start on a multiple of that size.
                    const int grid = frame->nb_samples;
                    if (int64_t(s->time_base.den) < int64_t(s->time_base.num) * rate && grid > 0)
                        frameSample = (frameSample + grid / 2) / grid * grid;
                }
                const size_t before = pending.size() - pendingAt;
                if (prepareConverter()) convert(false);
                av.av_frame_unref(frame);
                if (seekTarget >= 0) {
                    // Without a timestamp the first frame is taken to start at the target.
                    const int64_t start = pts != AV_NOPTS_VALUE ? frameSample : seekTarget;
                    const int64_t bufferedStart = start - int64_t(before) / frameBytes;
                    completeSeek(bufferedStart);
                }
                if (pending.size() > pendingAt) return;
                continue;
            }
            if (error == AVERROR_EOF) {
                if (converter) convert(true);
                finished = true;
                return;
            }
            if (error != AVERROR(EAGAIN)) {
                if (++failures > kMaxFailuresInARow) finished = true;
                continue;
            }
            if (draining) {  // a decoder that wants input after the flush packet
                finished = true;
                return;
            }
            error = av.av_read_frame(input, packet);
            if (error < 0) {
                // End of file, or a read error that ends the file here.
                draining = true;
                av.avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == stream) {
                error = av.avcodec_send_packet(codec, packet);
                if (error < 0 && error != AVERROR(EAGAIN) && ++failures > kMaxFailuresInARow) {
                    av.av_packet_unref(packet);
                    draining = true;
                    av.avcodec_send_packet(codec, nullptr);
                    continue;
                }
                if (error >= 0) failures = 0;
            }
            av.av_packet_unref(packet);
        }
    }
};

AudioFileDecoder::AudioFileDecoder(const std::string& path) : d_(std::make_unique<Data>()) {
    if (!ffmpeg().loaded)
        throw AudioReadError(AudioReadFailure::NoLibraries,
                             "The FFmpeg libraries (libavformat, libavcodec) could not be loaded.");
    ffmpeg().av_log_set_level(AV_LOG_QUIET);  // a damaged file is not worth a page of stderr
    d_->path = path;
    d_->open();
    format_.formatTag = 1;
    format_.channels = uint16_t(std::clamp(d_->channels, 0, 0xFFFF));
    format_.sampleRate = uint32_t(d_->rate);
    format_.bitsPerSample = d_->outFormat == AV_SAMPLE_FMT_U8 ? 8 : 16;
    format_.blockAlign = uint16_t(d_->frameBytes);
    format_.byteRate = format_.sampleRate * format_.blockAlign;
    duration_ = d_->duration();
    formatName_ = formatNameOf(d_->codec, d_->input);
}

AudioFileDecoder::~AudioFileDecoder() = default;

int64_t AudioFileDecoder::Position() const {
    return samplesToTime(d_->nextSample, d_->rate);
}

uint32_t AudioFileDecoder::Read(uint8_t* buffer, uint32_t count) {
    const uint32_t frameBytes = uint32_t(std::max(d_->frameBytes, 1));
    count -= count % frameBytes;
    if (count == 0 || !buffer)
        fail(AudioReadFailure::EmptyRead, "Reading the file failed: no room to decode into");
    const int64_t startSample = d_->nextSample;
    uint32_t delivered = 0;
    while (delivered < count) {
        if (d_->pending.size() > d_->pendingAt && d_->seekTarget < 0) {
            const size_t take = std::min<size_t>(count - delivered, d_->pending.size() - d_->pendingAt);
            std::memcpy(buffer + delivered, d_->pending.data() + d_->pendingAt, take);
            d_->pendingAt += take;
            delivered += uint32_t(take);
            continue;
        }
        if (d_->finished) break;
        d_->decodeMore();
    }
    // A converter can leave a partial frame only if it failed midway; never hand that out.
    delivered -= delivered % frameBytes;
    d_->nextSample = startSample + delivered / frameBytes;
    if (delivered > 0) {
        lastStart_ = samplesToTime(startSample, d_->rate);
        lastEnd_ = samplesToTime(d_->nextSample, d_->rate);
    }
    return delivered;
}

void AudioFileDecoder::SeekTo(int64_t time) {
    time = std::clamp<int64_t>(time, 0, std::max<int64_t>(duration_, 0));
    const int64_t target = time * d_->rate / kUnitsPerSecond;
    const int64_t from = target - d_->rate / kSeekPrerollDivisor;
    if (from <= 0 || !d_->input) {
        // Near the start: opening afresh restores exactly what the first read saw (encoder
        // delay skipped, decoder state clean), and counting from there needs no timestamps.
        d_->close();
        try {
            d_->open();
        } catch (...) {
            d_->close();
            d_->finished = true;
            throw;
        }
        d_->skip(target);
        return;
    }
    const FfmpegApi& av = ffmpeg();
    const AVStream* s = d_->input->streams[d_->stream];
    const int64_t origin = d_->origin;
    const int64_t ts =
        origin + av.av_rescale(from, s->time_base.den, int64_t(s->time_base.num) * d_->rate);
    const int error = av.avformat_seek_file(d_->input, d_->stream, INT64_MIN, ts, ts, 0);
    if (error < 0) fail(AudioReadFailure::CannotSeek, "Seeking in the file failed");
    av.avcodec_flush_buffers(d_->codec);
    av.swr_free(&d_->converter);
    d_->convertedFormat = -1;
    d_->pending.clear();
    d_->pendingAt = 0;
    d_->draining = d_->finished = false;
    d_->seekTarget = target;
    d_->nextSample = target;
}
