/*
 * Reads a written file back through FFmpeg and reduces its audio to numbers a test can compare.
 * decode collects the first channel as floats, and measureTone and toneMismatch then work on index
 * ranges of such samples. Both check the range before they read.
 */
#include "wmatestsupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <cstring>

namespace wmatest {

Decoded decode(const std::string& path) {
    Decoded result;
    AVFormatContext* input = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Each return of decode passes through here, so the FFmpeg objects are freed on failure too;
    // the free calls accept pointers that are still null.
    auto finish = [&](const std::string& error) {
        result.error = error;
        result.ok = error.empty();
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&input);
        return result;
    };
    if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) return finish("open");
    if (avformat_find_stream_info(input, nullptr) < 0) return finish("stream info");
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) return finish("no audio stream");
    decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, input->streams[stream]->codecpar);
    if (avcodec_open2(decoder, codec, nullptr) < 0) return finish("decoder");
    // ASF keeps no channel layout: only the count is read.
    result.sampleRate = decoder->sample_rate;
    result.channels = decoder->ch_layout.nb_channels;
    auto take = [&]() -> std::string {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            const auto* first = reinterpret_cast<const float*>(frame->data[0]);
            // Interleaved stereo has the first channel at 0, 2, 4; in planar data, data[0] holds
            // that channel alone.
            const int step = frame->format == AV_SAMPLE_FMT_FLT ? result.channels : 1;
            if (frame->format != AV_SAMPLE_FMT_FLT && frame->format != AV_SAMPLE_FMT_FLTP) {
                return "unexpected sample format";
            }
            for (int i = 0; i < frame->nb_samples; ++i) result.left.push_back(first[i * step]);
        }
        return {};
    };
    while (av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == stream) avcodec_send_packet(decoder, packet);
        av_packet_unref(packet);
        if (std::string error = take(); !error.empty()) return finish(error);
    }
    // A null packet starts draining: without it, frames the decoder still holds would be missing
    // from the end.
    avcodec_send_packet(decoder, nullptr);
    return finish(take());
}

ToneMeasure measureTone(const std::vector<float>& samples, int rate, size_t from, size_t to) {
    ToneMeasure m;
    // Fewer than three samples, or a range past the end, leaves rms and hz at 0.
    if (to > samples.size() || from + 2 >= to) return m;
    double sum = 0;
    size_t firstUp = 0, lastUp = 0, ups = 0;
    for (size_t i = from; i < to; ++i) {
        sum += double(samples[i]) * samples[i];
        if (i > from && samples[i - 1] < 0 && samples[i] >= 0) {
            if (ups == 0) firstUp = i;
            lastUp = i;
            ++ups;
        }
    }
    m.rms = std::sqrt(sum / double(to - from));
    // 11 crossings enclose 10 periods: spread over 441 samples at 44100 Hz they give 10 * 44100 /
    // 441 = 1000 Hz.
    if (ups > 1) m.hz = double(ups - 1) * rate / double(lastUp - firstUp);
    return m;
}

double toneMismatch(const std::vector<float>& samples, int rate, double hz, double amplitude,
                    size_t from, size_t to) {
    // A huge value, so a decode that came out too short fails an upper bound.
    if (to > samples.size() || from >= to) return 1e9;
    double error = 0;
    for (size_t i = from; i < to; ++i) {
        // The phase counts from sample 0 of the channel, even when the range starts later.
        const double expected = amplitude * std::sin(2 * M_PI * hz * double(i) / rate);
        error += (samples[i] - expected) * (samples[i] - expected);
    }
    return std::sqrt(error / double(to - from)) / (amplitude / std::sqrt(2.0));
}

}  // namespace wmatest
