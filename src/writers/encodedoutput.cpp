/*
 * Encodes audio frames with an FFmpeg encoder and has a muxer write the packets to the recording's
 * file. Creation runs prepare, openEncoder and createFile in this order, each using what the one
 * before set up; then come encode and flush, a last encode with a null frame, and finish.
 * headerWritten decides what becomes of the file: close gives up fd only once the header is
 * written, and the destructor discards a file whose fd is still held.
 */
#include "writers/encodedoutput_p.h"

#include <unistd.h>

#include "writers/recordingfile.h"
#include "writers/writer.h"

EncodedOutput::EncodedOutput(std::string filePath, std::string formatName)
    : path(std::move(filePath)), kind(std::move(formatName)) {}

EncodedOutput::~EncodedOutput() {
    if (!ffmpeg().loaded) return;  // nothing was created
    // Comes before the muxer is freed, because avformat_free_context does not close the I/O
    // context. The free calls below accept null pointers, so an object whose creation stopped
    // halfway takes the same path.
    close();
    if (fd >= 0) discardRecordingFile(fd, path);
    fd = -1;
    ffmpeg().avformat_free_context(muxer);
    ffmpeg().avcodec_free_context(&encoder);
    ffmpeg().av_packet_free(&packet);
}

void EncodedOutput::fail(const char* doing, const char* call, int error) const {
    throw WriterError("Can not " + std::string(doing) + " the " + kind + " file: " + call +
                      " failed: " + ffmpegErrorText(error));
}

void EncodedOutput::prepare(const char* muxerName, const char* encoderName,
                            const char* lookingFor) {
    const std::string cannot = "Can not create the " + kind + " file: ";
    if (!ffmpeg().loaded) {
        throw WriterError(cannot +
                          "the FFmpeg libraries (libavcodec, libavformat, libavutil, "
                          "libswresample) could not be loaded");
    }
    codec = ffmpeg().avcodec_find_encoder_by_name(encoderName);
    if (!codec) {
        throw WriterError(cannot + "the FFmpeg libraries on this system have no " + lookingFor +
                          " (avcodec_find_encoder_by_name found no \"" + encoderName + "\")");
    }
    int error = ffmpeg().avformat_alloc_output_context2(&muxer, nullptr, muxerName, nullptr);
    // Success without a context would leave the calls below with a null muxer, so it counts as an
    // unknown one.
    if (error >= 0 && !muxer) error = AVERROR_MUXER_NOT_FOUND;
    if (error < 0) fail("create", "avformat_alloc_output_context2", error);
    stream = ffmpeg().avformat_new_stream(muxer, nullptr);
    if (!stream) fail("create", "avformat_new_stream", AVERROR(ENOMEM));
    encoder = ffmpeg().avcodec_alloc_context3(codec);
    if (!encoder) fail("create", "avcodec_alloc_context3", AVERROR(ENOMEM));
    packet = ffmpeg().av_packet_alloc();
    if (!packet) fail("create", "av_packet_alloc", AVERROR(ENOMEM));
    // Such containers keep the codec's setup data in their own header. The flag has to be set
    // before avcodec_open2 to have an effect.
    if (muxer->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
}

void EncodedOutput::openEncoder() {
    int error = ffmpeg().avcodec_open2(encoder, codec, nullptr);
    if (error < 0) fail("create", "avcodec_open2", error);
    // An encoder that takes frames of any length reports 0 here, which gives the caller no size to
    // cut the audio into.
    if (encoder->frame_size <= 0) {
        throw WriterError("Can not create the " + kind + " file: the encoder has no frame size");
    }
    // Copied after opening, since the encoder fills in its setup data only then.
    error = ffmpeg().avcodec_parameters_from_context(stream->codecpar, encoder);
    if (error < 0) fail("create", "avcodec_parameters_from_context", error);
    // Only a proposal: avformat_write_header may choose another time base, which is why encode
    // rescales.
    stream->time_base = encoder->time_base;
}

void EncodedOutput::createFile() {
    // Created here, without following a link, and opened by the muxer through this process's
    // own descriptor, so that nothing planted under the name meanwhile can be written.
    fd = createRecordingFile(path, false);
    const std::string opened = "/proc/self/fd/" + std::to_string(fd);
    int error = ffmpeg().avio_open(&muxer->pb, opened.c_str(), AVIO_FLAG_WRITE);
    if (error < 0) fail("create", "avio_open", error);
    error = ffmpeg().avformat_write_header(muxer, nullptr);
    if (error >= 0 && muxer->pb->error < 0) error = muxer->pb->error;
    if (error < 0) fail("create", "avformat_write_header", error);
    // Set last, so that a failure above leaves the file to be discarded by the destructor.
    headerWritten = true;
}

int64_t EncodedOutput::encode(const AVFrame* frame) {
    int error = ffmpeg().avcodec_send_frame(encoder, frame);
    if (error < 0) fail("write", "avcodec_send_frame", error);
    int64_t bytes = 0;
    for (;;) {
        error = ffmpeg().avcodec_receive_packet(encoder, packet);
        // One frame may yield no packet, one or several. EAGAIN means that the encoder wants more
        // input, EOF that it is drained after the null frame.
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return bytes;
        if (error < 0) fail("write", "avcodec_receive_packet", error);
        bytes += packet->size;
        packet->stream_index = stream->index;
        // For example, 960 in units of 1/48000 s becomes 20 in units of 1/1000 s.
        ffmpeg().av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        error = ffmpeg().av_write_frame(muxer, packet);
        // av_write_frame leaves the packet's data with the caller. It is released before the error
        // check, so that a throw does not keep it, and after its size has been counted.
        ffmpeg().av_packet_unref(packet);
        if (error < 0) fail("write", "av_write_frame", error);
        // The I/O layer keeps a write error to itself until asked.
        if (muxer->pb->error < 0) fail("write", "av_write_frame", muxer->pb->error);
    }
}

void EncodedOutput::flush() {
    if (muxer->oformat->flags & AVFMT_ALLOW_FLUSH) {
        // A null packet makes the muxer write out what it holds back; only muxers with this flag
        // accept one.
        const int error = ffmpeg().av_write_frame(muxer, nullptr);
        if (error < 0) fail("write", "av_write_frame", error);
    }
    ffmpeg().avio_flush(muxer->pb);
    if (muxer->pb->error < 0) fail("write", "avio_flush", muxer->pb->error);
}

void EncodedOutput::finish() {
    int error = ffmpeg().av_write_trailer(muxer);
    if (error >= 0 && muxer->pb->error < 0) error = muxer->pb->error;
    // Closes before either error is thrown. The trailer's error is reported first, being the
    // earlier one.
    const int closed = close();
    if (error < 0) fail("complete", "av_write_trailer", error);
    if (closed < 0) fail("complete", "avio_closep", closed);
}

int EncodedOutput::close() {
    int error = 0;
    if (muxer && muxer->pb) {
        ffmpeg().avio_flush(muxer->pb);
        // Read before avio_closep, which frees the context and sets pb to null; a second call
        // therefore skips this block and returns 0.
        error = muxer->pb->error;
        const int closed = ffmpeg().avio_closep(&muxer->pb);
        // The closing error counts only when no write failed before it.
        if (error >= 0) error = closed;
    }
    // Without its header the file is no recording: the destructor still needs fd to remove it.
    if (headerWritten && fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    return error;
}
