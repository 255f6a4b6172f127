#pragma once
// The MP3 encoder's settings, built from the encoder settings and the capture format, in LAME's
// terms; MP3writer hands them to LAME.

#include <cstdint>
#include <span>
#include <string>

#include "common/audioformat.h"
#include "writers/encodersettings.h"

// How the bitrate is held.
enum class Mp3RateControl {
    Constant,  // CBR at bitrate
    Variable,  // VBR between bitrate and maxBitrate, at vbrQuality
    Average,   // ABR around averageBitrate, between bitrate and maxBitrate
};

struct EncoderConfig {
    uint32_t sampleRate = 0;  // input rate in Hz
    uint32_t outputRate = 0;  // 0: the encoder chooses the output rate
    int32_t mode = 0;         // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    Mp3RateControl rateControl = Mp3RateControl::Constant;
    uint32_t bitrate = 0;         // kbit/s: the CBR rate, the minimum in VBR and ABR
    uint32_t maxBitrate = 0;      // kbit/s: the maximum in VBR and ABR
    uint32_t averageBitrate = 0;  // kbit/s: ABR's target
    int32_t vbrQuality = 0;       // 0 best .. 9 smallest
    uint32_t mpegVersion = 0;     // 1 MPEG-1 (32000 Hz and up), 0 MPEG-2
    bool crc = false;             // error protection
    bool copyright = false;
    bool original = true;
    bool privateBit = false;  // the header's private extension bit
    bool strictIso = false;
    bool noReservoir = false;
    uint16_t quality = 5;  // the encoder's algorithm quality, 0 best .. 9 fastest
};

// The input rates LAME encodes.
constexpr uint32_t kLowestMp3Rate = 8000;
constexpr uint32_t kHighestMp3Rate = 48000;

// The MP3 settings of record (mp3Mode, mp3VbrMode, the bitrate indexes, mp3Quality, mp3Crc)
// for audio in format. Out-of-range settings (a hand-edited settings file) are brought to the
// nearest valid value. In VBR and ABR the maximum is raised to at least the minimum, and in ABR
// to at least the average, since the lists let the user pick a maximum below either.
EncoderConfig makeEncoderConfig(const EncoderSettings& record, const WaveFormat& format);

// The bitrate list (kbit/s, highest first) that the settings dialog shows for a sample rate in
// Hz; empty for a rate that has none.
std::span<const uint32_t> mp3BitrateList(uint32_t sampleRate);

// The bitrate in kbit/s at position index of the bitrate list that the settings dialog shows
// for currentRate. An index outside the list gives its nearest entry (the first for negative
// indexes, the last for ones past the end); a rate without a list gives 128.
uint32_t bitrateFromIndex(int32_t index, uint32_t currentRate);

// Empty when LAME takes c without complaint; otherwise what it would refuse or assert on, in
// words for the user. Checked before the encoder starts, since some combinations pass LAME's
// own parameter check and abort the program in the middle of encoding.
std::string encoderConfigProblem(const EncoderConfig& c);
