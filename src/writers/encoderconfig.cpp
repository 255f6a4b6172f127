#include "writers/encoderconfig.h"

#include <algorithm>

namespace {

constexpr uint32_t kHighRates[] = {320, 256, 224, 192, 160, 128, 112, 96, 80, 64, 56, 48, 40, 32};
constexpr uint32_t kLowRates[] = {160, 144, 128, 112, 96, 80, 64, 56, 48, 40, 32, 24, 16, 8};

}  // namespace

std::span<const uint32_t> mp3BitrateList(uint32_t rate) {
    switch (rate) {
        case 48000:
        case 44100:
        case 32000:
            return kHighRates;
        case 22050:
        case 16000:
            return kLowRates;
        case 11025:
        case 8000:
            return std::span<const uint32_t>(kLowRates).subspan(2);
        default:
            return {};
    }
}

uint32_t bitrateFromIndex(int32_t index, uint32_t currentRate) {
    const std::span<const uint32_t> list = mp3BitrateList(currentRate);
    if (list.empty()) return 128;
    const auto last = static_cast<int32_t>(list.size()) - 1;
    return list[static_cast<size_t>(std::clamp(index, 0, last))];
}

EncoderConfig makeEncoderConfig(const EncoderSettings& record, const WaveFormat& format) {
    EncoderConfig c;
    const uint32_t rate = format.sampleRate;
    c.sampleRate = rate;
    c.mode = std::clamp(record.mp3Mode, 0, 3);
    c.bitrate = bitrateFromIndex(record.mp3Bitrate, rate);
    c.maxBitrate = bitrateFromIndex(record.mp3MaxBitrate, rate);
    c.mpegVersion = rate >= 32000 ? 1 : 0;
    c.crc = record.mp3Crc;
    c.vbrQuality = 8 - std::clamp(record.mp3Quality, 0, 8);
    switch (record.mp3VbrMode) {
        case 1:
            c.rateControl = Mp3RateControl::Variable;
            // A range upside down has no meaning; the maximum rises to the minimum.
            c.maxBitrate = std::max(c.maxBitrate, c.bitrate);
            break;
        case 2:
            c.rateControl = Mp3RateControl::Average;
            c.averageBitrate = bitrateFromIndex(record.mp3AvgBitrate, rate);
            // The lists offer a maximum below the average or the minimum (128 kbit/s average
            // with 112 at most); LAME's ABR loop asserts on that and takes the program down.
            c.maxBitrate = std::max({c.maxBitrate, c.bitrate, c.averageBitrate});
            break;
        default:
            // 0, or an unknown mode from a hand-edited file: constant bitrate, the safe choice.
            c.rateControl = Mp3RateControl::Constant;
            break;
    }
    return c;
}

std::string encoderConfigProblem(const EncoderConfig& c) {
    // LAME encodes 8000..48000 Hz; it would take 0 for its default rate, and the writer's
    // output buffer grows with the rate.
    if (c.sampleRate < kLowestMp3Rate || c.sampleRate > kHighestMp3Rate) {
        return "sample rate " + std::to_string(c.sampleRate) + " Hz";
    }
    if (c.mode < 0 || c.mode > 3) return "channel mode " + std::to_string(c.mode);
    if (c.quality > 9) return "quality " + std::to_string(c.quality);
    const auto bitrateOk = [](uint32_t kbps) { return kbps >= 8 && kbps <= 320; };
    if (c.rateControl == Mp3RateControl::Constant) {
        if (!bitrateOk(c.bitrate)) return "bitrate " + std::to_string(c.bitrate) + " kbit/s";
        return {};
    }
    if (!bitrateOk(c.bitrate) || !bitrateOk(c.maxBitrate) || c.maxBitrate < c.bitrate) {
        return "bitrate range " + std::to_string(c.bitrate) + ".." + std::to_string(c.maxBitrate) +
               " kbit/s";
    }
    if (c.rateControl == Mp3RateControl::Average) {
        const uint32_t average = c.averageBitrate;
        if (!bitrateOk(average) || average > c.maxBitrate) {
            return "average bitrate " + std::to_string(average) + " kbit/s above the maximum " +
                   std::to_string(c.maxBitrate);
        }
    } else if (c.vbrQuality < 0 || c.vbrQuality > 9) {
        return "VBR quality " + std::to_string(c.vbrQuality);
    }
    return {};
}
