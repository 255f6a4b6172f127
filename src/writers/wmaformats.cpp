#include "writers/wmaformats.h"

#include "ffmpeg/ffmpegapi.h"

namespace {

constexpr const char* kEncoderNames[] = {"wmav2", "wmav1"};
constexpr int kCodecs = 2;
constexpr const char* kMuxerName = "asf";
// What the probe looks for when a test asks for a system without the runtime.
constexpr const char* kAbsentName = "kestrova-absent";

bool simulatedMissing = false;

struct FormatChoice {
    int32_t rate;
    int32_t channels;
    int32_t kbps;
};

// The formats every codec is asked for. The first is the recommended default; the rest run
// from high to low quality, within what the encoders can do well: at least 24 kbit/s in all,
// and a bitrate that suits the rate.
constexpr FormatChoice kFormatChoices[] = {
    {44100, 2, 128}, {48000, 2, 320}, {48000, 2, 256}, {48000, 2, 192}, {48000, 2, 160},
    {48000, 2, 128}, {44100, 2, 320}, {44100, 2, 256}, {44100, 2, 192}, {44100, 2, 160},
    {44100, 2, 96},  {44100, 2, 80},  {44100, 2, 64},  {44100, 2, 48},  {44100, 1, 64},
    {44100, 1, 48},  {44100, 1, 32},  {32000, 2, 64},  {32000, 2, 48},  {32000, 2, 40},
    {32000, 2, 32},  {32000, 1, 32},  {32000, 1, 24},  {22050, 2, 48},  {22050, 2, 40},
    {22050, 2, 32},  {22050, 2, 24},  {22050, 1, 32},  {22050, 1, 24},  {16000, 2, 32},
    {16000, 2, 24},  {16000, 1, 24},  {11025, 2, 24},  {11025, 1, 24},  {8000, 2, 24},
    {8000, 1, 24},
};

std::string describe(const FormatChoice& choice, int codecNumber) {
    std::string text = std::to_string(choice.kbps) + " kbps, " +
                       std::to_string(choice.rate / 1000) + " kHz, " +
                       (choice.channels == 2 ? "stereo" : "mono") + " CBR";
    if (codecNumber == 1) text += " (WMA version 1)";
    return text;
}

std::vector<WmaCodecFormat> buildFormats(int codecNumber) {
    std::vector<WmaCodecFormat> formats;
    for (const FormatChoice& choice : kFormatChoices) {
        formats.push_back(
            {choice.rate, choice.channels, choice.kbps * 1000, describe(choice, codecNumber)});
    }
    return formats;
}

// Opens the encoder on the format the way WMAwriter does; true when it accepts it.
bool encoderAccepts(const AVCodec* codec, const WmaCodecFormat& format) {
    AVCodecContext* context = ffmpeg().avcodec_alloc_context3(codec);
    if (!context) return false;
    context->sample_rate = format.sampleRate;
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context->bit_rate = format.bitrate;
    ffmpeg().av_channel_layout_default(&context->ch_layout, format.channelCount);
    const bool accepted =
        ffmpeg().avcodec_open2(context, codec, nullptr) >= 0 && context->frame_size > 0;
    ffmpeg().avcodec_free_context(&context);
    return accepted;
}

}  // namespace

WmaFormatRow WmaFormatTable::row(int index) const {
    if (index < 0 || index >= kWmaMaxRows || index >= static_cast<int>(wmaconfig.size())) {
        return WmaFormatRow{};
    }
    return rows[static_cast<size_t>(index)];
}

int wmaCodecCount() {
    return kCodecs;
}

std::string wmaEncoderName(int codecNumber) {
    if (codecNumber < 0 || codecNumber >= kCodecs) return {};
    return simulatedMissing ? kAbsentName : kEncoderNames[codecNumber];
}

const std::vector<WmaCodecFormat>& wmaCodecFormats(int codecNumber) {
    static const std::vector<WmaCodecFormat> perCodec[kCodecs] = {buildFormats(0), buildFormats(1)};
    static const std::vector<WmaCodecFormat> none;
    if (codecNumber < 0 || codecNumber >= kCodecs) return none;
    return perCodec[codecNumber];
}

bool LoadWMRuntime() {
    if (!ffmpeg().loaded) return false;
    for (int codec = 0; codec < kCodecs; ++codec) {
        if (!ffmpeg().avcodec_find_encoder_by_name(wmaEncoderName(codec).c_str())) return false;
    }
    const char* muxer = simulatedMissing ? kAbsentName : kMuxerName;
    return ffmpeg().av_guess_format(muxer, nullptr, nullptr) != nullptr;
}

void configwma(WmaFormatTable& table) {
    table.wmaconfig.clear();
    table.rows.fill(WmaFormatRow{});
    table.wmaMissing = false;
    if (!LoadWMRuntime()) {
        table.wmaMissing = true;
        return;
    }
    // The encoders are constant-bitrate only, so the variable-bitrate pass that a runtime with
    // such formats would need lists nothing and is left out.
    size_t filled = 0;
    for (int codecNumber = 0; codecNumber < kCodecs; ++codecNumber) {
        const AVCodec* codec =
            ffmpeg().avcodec_find_encoder_by_name(wmaEncoderName(codecNumber).c_str());
        if (!codec) continue;
        const std::vector<WmaCodecFormat>& formats = wmaCodecFormats(codecNumber);
        for (size_t formatNumber = 0; formatNumber < formats.size(); ++formatNumber) {
            if (filled == kWmaMaxRows) return;
            const WmaCodecFormat& format = formats[formatNumber];
            if (format.sampleRate > 48000 || format.channelCount < 1 || format.channelCount > 2 ||
                format.bitrate < 24000) {
                continue;
            }
            if (!encoderAccepts(codec, format)) continue;
            table.wmaconfig.push_back(format.description);
            table.rows[filled] = {format.sampleRate, format.channelCount,
                                  static_cast<int32_t>(formatNumber), codecNumber, 0};
            ++filled;
        }
    }
}

void simulateMissingWMRuntime(bool missing) {
    simulatedMissing = missing;
}
