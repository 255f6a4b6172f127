#include "writers/mp3writer.h"

#include <fcntl.h>
#include <lame/lame.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "common/fileio.h"
#include "common/logging.h"
#include "common/textutils.h"
#include "writers/recordingfile.h"

namespace {

// LAME's worst case for n frames of input is 1.25 n + 7200 bytes of output.
constexpr size_t kLameSlack = 7200;

std::string reasonText(int error) {
    return std::strerror(error);
}

MPEG_mode lameMode(int32_t mode, uint16_t channels) {
    if (channels == 1) return MONO;  // one input channel cannot become two coded ones
    switch (mode) {
        case 1:
            return JOINT_STEREO;
        case 2:
            return DUAL_CHANNEL;
        case 3:
            return MONO;
        default:
            return STEREO;
    }
}

// Hands the settings to LAME.
void configure(lame_global_flags* gfp, const EncoderConfig& c, uint16_t channels) {
    lame_set_in_samplerate(gfp, static_cast<int>(c.sampleRate));
    lame_set_num_channels(gfp, channels);
    if (c.outputRate != 0) lame_set_out_samplerate(gfp, static_cast<int>(c.outputRate));
    lame_set_mode(gfp, lameMode(c.mode, channels));
    lame_set_quality(gfp, c.quality);
    lame_set_error_protection(gfp, c.crc);
    lame_set_copyright(gfp, c.copyright);
    lame_set_original(gfp, c.original);
    lame_set_extension(gfp, c.privateBit);
    lame_set_strict_ISO(gfp, c.strictIso);
    lame_set_disable_reservoir(gfp, c.noReservoir);
    // Every file gets the LAME/Info tag, so that players show the right length of constant
    // and average bitrate files too.
    lame_set_bWriteVbrTag(gfp, 1);
    lame_set_write_id3tag_automatic(gfp, 0);  // the tag frame must stay the file's first bytes
    if (c.rateControl == Mp3RateControl::Constant) {
        lame_set_VBR(gfp, vbr_off);
        lame_set_brate(gfp, static_cast<int>(c.bitrate));
        return;
    }
    if (c.rateControl == Mp3RateControl::Average) {
        lame_set_VBR(gfp, vbr_abr);
        lame_set_VBR_mean_bitrate_kbps(gfp, static_cast<int>(c.averageBitrate));
    } else {
        lame_set_VBR(gfp, vbr_mtrh);
        lame_set_VBR_q(gfp, c.vbrQuality);
    }
    lame_set_VBR_min_bitrate_kbps(gfp, static_cast<int>(c.bitrate));
    lame_set_VBR_max_bitrate_kbps(gfp, static_cast<int>(c.maxBitrate));
}

}  // namespace

struct MP3writer::Encoder {
    lame_global_flags* gfp = nullptr;
    ~Encoder() {
        if (gfp) lame_close(gfp);
    }
};

MP3writer::MP3writer(std::string path, const WaveFormat& format, const EncoderSettings& settings)
    : Writer(std::move(path)),
      format_(format),
      encoderConfig_(makeEncoderConfig(settings, format)) {
    // Opened for reading too: the tag is written over the first frame at the end.
    fd_ = createRecordingFile(this->path(), true);

    auto encoder = std::make_unique<Encoder>();
    // LAME would take a rate of 0 for its default of 44100 Hz: refuse it here.
    const bool usable = isPcm16(format_);
    // Some settings pass LAME's own check and abort the program in the middle of encoding:
    // those are refused here, before the encoder starts.
    if (usable && encoderConfigProblem(encoderConfig_).empty()) encoder->gfp = lame_init();
    if (encoder->gfp) configure(encoder->gfp, encoderConfig_, format_.channels);
    if (!encoder->gfp || lame_init_params(encoder->gfp) < 0) {
        // No destructor runs for a constructor that throws: close and remove the file here, so
        // that no empty file is left looking like a recording.
        discardRecordingFile(fd_, this->path());
        fd_ = -1;
        throw WriterError("MP3 encoding parameters incompatible with this samplerate: " +
                          std::to_string(format_.sampleRate) + "Hz");
    }
    encoder_ = std::move(encoder);
    outputSize_ = std::max<size_t>(16 * size_t{format_.sampleRate}, 2 * kLameSlack);
    outputBuffer_ = std::make_unique_for_overwrite<uint8_t[]>(outputSize_);
}

MP3writer::~MP3writer() {
    if (state_ != State::Finished) {
        try {
            Finish();
        } catch (...) {
            // Nobody is left to tell but the log; the file holds what could be written.
            qCWarning(lcWriters, "Finishing the MP3 file %s when it was dropped: %s",
                      path().c_str(), exceptionText(std::current_exception()).c_str());
        }
    }
    closeEncoder();
    if (fd_ >= 0) ::close(fd_);
}

uint32_t MP3writer::bytesPerSecond() const {
    const uint32_t kbits = encoderConfig_.rateControl == Mp3RateControl::Constant
                               ? encoderConfig_.bitrate
                               : std::max(encoderConfig_.bitrate, encoderConfig_.maxBitrate);
    return kbits * 1000 / 8;
}

int32_t MP3writer::Write(const uint8_t* buffer, uint32_t byteCount) {
    if (state_ != State::Encoding) return -1;
    const uint32_t frames = byteCount / format_.blockAlign;
    if (frames == 0) return 0;
    const int16_t* samples = reinterpret_cast<const int16_t*>(buffer);
    if (reinterpret_cast<uintptr_t>(buffer) % alignof(int16_t) != 0) {
        alignedInput_.resize(size_t{frames} * format_.channels);
        std::memcpy(alignedInput_.data(), buffer, alignedInput_.size() * sizeof(int16_t));
        samples = alignedInput_.data();
    }
    // One encoder call for any capture read; only a read too large for outputBuffer is split.
    const size_t maxFrames = (outputSize_ - kLameSlack) * 4 / 5;
    int64_t written = 0;
    uint32_t done = 0;
    while (done < frames) {
        const auto n = static_cast<int>(std::min<size_t>(frames - done, maxFrames));
        const int16_t* at = samples + size_t{done} * format_.channels;
        const int size = static_cast<int>(
            std::min<size_t>(outputSize_, std::numeric_limits<int>::max()));
        const int encoded =
            format_.channels == 2
                ? lame_encode_buffer_interleaved(encoder_->gfp, const_cast<short*>(at), n,
                                                 outputBuffer_.get(), size)
                : lame_encode_buffer(encoder_->gfp, at, at, n, outputBuffer_.get(), size);
        if (encoded < 0) {
            // The encoder's state is unknown now: release it without another call.
            closeEncoder();
            spend("Can not encode data: LAME error " + std::to_string(encoded));
        }
        if (const int error = append(static_cast<size_t>(encoded))) {
            spend("Data write error! " + reasonText(error));
        }
        written += encoded;
        done += static_cast<uint32_t>(n);
    }
    return static_cast<int32_t>(std::min<int64_t>(written, std::numeric_limits<int32_t>::max()));
}

// Appends the first size bytes of outputBuffer_ to the file. When the file takes only part of
// them, it is cut back to its last whole frame, so that it still ends cleanly.
int MP3writer::append(size_t size) {
    size_t written = 0;
    const int error = writeAll(fd_, outputBuffer_.get(), size, &written);
    frames_.advance(outputBuffer_.get(), written);
    if (error) {
        (void)::ftruncate(fd_, static_cast<off_t>(frames_.wholeFramesEnd()));
        (void)::lseek(fd_, 0, SEEK_END);
    }
    return error;
}

void MP3writer::spend(const std::string& message) {
    state_ = State::Spent;
    throw WriterError(message);
}

void MP3writer::Finish() {
    if (state_ == State::Finished) return;
    std::string error;
    if (encoder_) {
        const int size = static_cast<int>(
            std::min<size_t>(outputSize_, std::numeric_limits<int>::max()));
        // The tag needs the flushed encoder. Once Spent, the last frames are not appended: the
        // audio before them is already missing a piece.
        const int flushed = lame_encode_flush(encoder_->gfp, outputBuffer_.get(), size);
        if (state_ == State::Encoding && flushed > 0) {
            if (const int e = append(static_cast<size_t>(flushed))) {
                error = "Data write error! " + reasonText(e);
            }
        }
        const size_t tagSize =
            lame_get_lametag_frame(encoder_->gfp, outputBuffer_.get(), outputSize_);
        // The tag replaces the empty first frame; a file that never got that frame keeps none.
        if (tagSize > 0 && tagSize <= outputSize_ && tagSize <= frames_.wholeFramesEnd()) {
            if (const int e = pwriteAll(fd_, outputBuffer_.get(), tagSize, 0)) {
                if (error.empty()) error = "Data write error! " + reasonText(e);
            }
        }
    }
    closeEncoder();
    outputBuffer_.reset();
    outputSize_ = 0;
    // Not a single whole frame reached the disk (it was full from the start): an empty file is
    // no recording, and a retry must not leave one more.
    if (fd_ >= 0 && frames_.wholeFramesEnd() == 0) {
        discardRecordingFile(fd_, path());
        fd_ = -1;
    }
    if (fd_ >= 0 && ::close(fd_) != 0 && error.empty()) {
        error = "Data write error! " + reasonText(errno);
    }
    fd_ = -1;
    state_ = State::Finished;
    if (!error.empty()) throw WriterError(error);
}

void MP3writer::closeEncoder() {
    encoder_.reset();
}

std::unique_ptr<Writer> createMP3writer(const std::string& path, const WriterContext& context) {
    if (!context.captureFormat) {
        throw WriterError("No capture format for the MP3 writer");
    }
    return std::make_unique<MP3writer>(path, *context.captureFormat, context.settings);
}
