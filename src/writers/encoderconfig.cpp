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
    const uint32_t rate = format.nSamplesPerSec;
    c.dwSampleRate = rate;
    c.nMode = std::clamp(record.mp3Mode, 0, 3);
    c.dwBitrate = bitrateFromIndex(record.mp3Bitrate, rate);
    c.dwMaxBitrate = bitrateFromIndex(record.mp3MaxBitrate, rate);
    c.dwMpegVersion = rate >= 32000 ? 1 : 0;
    c.bCRC = record.mp3Crc ? kEncoderTrue : kEncoderFalse;
    c.nVBRQuality = 8 - std::clamp(record.mp3Quality, 0, 8);
    switch (record.mp3VbrMode) {
        case 0:
            c.nPreset = kPresetCbr;
            c.nVbrMethod = kVbrMethodNone;
            break;
        case 1:
            c.nPreset = kPresetNone;
            c.nVbrMethod = kVbrMethodDefault;
            c.bEnableVBR = kEncoderTrue;
            // A range upside down has no meaning; the maximum rises to the minimum.
            c.dwMaxBitrate = std::max(c.dwMaxBitrate, c.dwBitrate);
            break;
        case 2:
            c.nPreset = kPresetAbr;
            c.nVbrMethod = kVbrMethodAbr;
            c.bEnableVBR = kEncoderTrue;
            c.dwVbrAbr_bps = bitrateFromIndex(record.mp3AvgBitrate, rate) * 1000;
            // The lists offer a maximum below the average or the minimum (128 kbit/s average
            // with 112 at most); LAME's ABR loop asserts on that and takes the program down.
            c.dwMaxBitrate = std::max({c.dwMaxBitrate, c.dwBitrate, c.dwVbrAbr_bps / 1000});
            break;
        default:
            // An unknown mode from a hand-edited file: constant bitrate, the safe choice.
            c.nPreset = kPresetCbr;
            c.nVbrMethod = kVbrMethodNone;
            break;
    }
    return c;
}

std::string encoderConfigProblem(const EncoderConfig& c) {
    // LAME encodes 8000..48000 Hz; it would take 0 for its default rate, and the writer's
    // output buffer grows with the rate.
    if (c.dwSampleRate < kLowestMp3Rate || c.dwSampleRate > kHighestMp3Rate) {
        return "sample rate " + std::to_string(c.dwSampleRate) + " Hz";
    }
    if (c.nMode < 0 || c.nMode > 3) return "channel mode " + std::to_string(c.nMode);
    if (c.nQuality > 9) return "quality " + std::to_string(c.nQuality);
    const auto bitrateOk = [](uint32_t kbps) { return kbps >= 8 && kbps <= 320; };
    if (c.bEnableVBR == kEncoderFalse) {
        if (!bitrateOk(c.dwBitrate)) return "bitrate " + std::to_string(c.dwBitrate) + " kbit/s";
        return {};
    }
    if (!bitrateOk(c.dwBitrate) || !bitrateOk(c.dwMaxBitrate) || c.dwMaxBitrate < c.dwBitrate) {
        return "bitrate range " + std::to_string(c.dwBitrate) + ".." +
               std::to_string(c.dwMaxBitrate) + " kbit/s";
    }
    if (c.nVbrMethod == kVbrMethodAbr) {
        const uint32_t average = c.dwVbrAbr_bps / 1000;
        if (!bitrateOk(average) || average > c.dwMaxBitrate) {
            return "average bitrate " + std::to_string(average) + " kbit/s above the maximum " +
                   std::to_string(c.dwMaxBitrate);
        }
    } else if (c.nVBRQuality < 0 || c.nVBRQuality > 9) {
        return "VBR quality " + std::to_string(c.nVBRQuality);
    }
    return {};
}
