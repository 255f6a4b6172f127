#pragma once
// The FFmpeg functions that the WMA, FLAC and Opus writers, the WMA format list and the playback
// decoder call, looked up in FFmpeg's shared libraries on first use instead of being linked:
// FFmpeg pulls in some ninety libraries (video codecs, TLS, network protocols), and a program
// that neither writes WMA, FLAC or Opus nor plays a file should neither map nor relocate them.
// Any thread may call ffmpeg(); the first call loads under the guard of a function-local static,
// after which the table is read-only. This header carries FFmpeg types: only .cpp files (and the
// writers' private encodedoutput_p.h) include it.

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

// X(library, function) for every function used; library is one of avcodec, avformat, avutil,
// swresample.
#define KESTROVA_FFMPEG_FUNCTIONS(X)            \
    X(avcodec, avcodec_alloc_context3)          \
    X(avcodec, avcodec_find_decoder)            \
    X(avcodec, avcodec_flush_buffers)           \
    X(avcodec, avcodec_parameters_to_context)   \
    X(avcodec, avcodec_receive_frame)           \
    X(avcodec, avcodec_send_packet)             \
    X(avcodec, avcodec_find_encoder_by_name)    \
    X(avcodec, avcodec_free_context)            \
    X(avcodec, avcodec_open2)                   \
    X(avcodec, avcodec_parameters_from_context) \
    X(avcodec, avcodec_receive_packet)          \
    X(avcodec, avcodec_send_frame)              \
    X(avcodec, av_packet_alloc)                 \
    X(avcodec, av_packet_free)                  \
    X(avcodec, av_packet_rescale_ts)            \
    X(avcodec, av_packet_unref)                 \
    X(avformat, avformat_alloc_output_context2) \
    X(avformat, avformat_close_input)           \
    X(avformat, avformat_find_stream_info)      \
    X(avformat, avformat_open_input)            \
    X(avformat, avformat_seek_file)             \
    X(avformat, av_find_best_stream)            \
    X(avformat, av_read_frame)                  \
    X(avformat, avformat_free_context)          \
    X(avformat, avformat_new_stream)            \
    X(avformat, avformat_write_header)          \
    X(avformat, avio_closep)                    \
    X(avformat, avio_flush)                     \
    X(avformat, avio_open)                      \
    X(avformat, av_guess_format)                \
    X(avformat, av_write_frame)                 \
    X(avformat, av_write_trailer)               \
    X(avutil, av_audio_fifo_alloc)              \
    X(avutil, av_audio_fifo_free)               \
    X(avutil, av_audio_fifo_read)               \
    X(avutil, av_audio_fifo_size)               \
    X(avutil, av_audio_fifo_write)              \
    X(avutil, av_channel_layout_copy)           \
    X(avutil, av_channel_layout_default)        \
    X(avutil, av_channel_layout_uninit)         \
    X(avutil, av_frame_alloc)                   \
    X(avutil, av_frame_free)                    \
    X(avutil, av_frame_get_buffer)              \
    X(avutil, av_frame_make_writable)           \
    X(avutil, av_frame_unref)                   \
    X(avutil, av_get_bytes_per_sample)          \
    X(avutil, av_get_packed_sample_fmt)         \
    X(avutil, av_log_set_level)                 \
    X(avutil, av_opt_set)                       \
    X(avutil, av_rescale)                       \
    X(avutil, av_samples_set_silence)           \
    X(avutil, av_strerror)                      \
    X(swresample, swr_alloc_set_opts2)          \
    X(swresample, swr_convert)                  \
    X(swresample, swr_free)                     \
    X(swresample, swr_get_delay)                \
    X(swresample, swr_get_out_samples)          \
    X(swresample, swr_init)

struct FfmpegApi {
#define KESTROVA_FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
    KESTROVA_FFMPEG_FUNCTIONS(KESTROVA_FFMPEG_POINTER)
#undef KESTROVA_FFMPEG_POINTER
    // False when a library or one of the functions could not be found; every pointer is then
    // null and nothing may be called.
    bool loaded = false;
};

// The table, loaded on the first call.
const FfmpegApi& ffmpeg();

// FFmpeg's description of one of its error codes; "Unrecognized error value." when it has none.
// FFmpeg must be loaded.
std::string ffmpegErrorText(int error);
