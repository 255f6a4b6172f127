#pragma once
// The MP3 encoder's settings, built from the settings record and the capture format. The field
// names and values are the encoder configuration record's; MP3writer maps them onto LAME.

#include <cstdint>
#include <span>
#include <string>

#include "common/audioformat.h"
#include "writers/encodersettings.h"

// The record's BOOL values: true has all bits set.
constexpr int32_t kEncoderTrue = -1;
constexpr int32_t kEncoderFalse = 0;

// nPreset values of the encoder's presets, nVbrMethod values of its methods.
constexpr int32_t kPresetNone = -1;
constexpr int32_t kPresetAbr = 11;
constexpr int32_t kPresetCbr = 12;
constexpr int32_t kVbrMethodNone = -1;
constexpr int32_t kVbrMethodDefault = 0;
constexpr int32_t kVbrMethodAbr = 4;

struct EncoderConfig {
    uint32_t dwConfig = 256;  // the LAME form of the record
    uint32_t dwStructVersion = 1;
    uint32_t dwStructSize = 331;
    uint32_t dwSampleRate = 0;    // input rate in Hz
    uint32_t dwReSampleRate = 0;  // 0: the encoder chooses the output rate
    int32_t nMode = 0;            // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    uint32_t dwBitrate = 0;       // kbit/s: the CBR rate, the minimum in VBR and ABR
    uint32_t dwMaxBitrate = 0;    // kbit/s: the maximum in VBR and ABR
    int32_t nPreset = 0;
    uint32_t dwMpegVersion = 0;  // 1 MPEG-1 (32000 Hz and up), 0 MPEG-2
    uint32_t dwPsyModel = 0;
    uint32_t dwEmphasis = 0;
    int32_t bPrivate = kEncoderFalse;
    int32_t bCRC = kEncoderFalse;
    int32_t bCopyright = kEncoderFalse;
    int32_t bOriginal = kEncoderTrue;
    int32_t bWriteVBRHeader = kEncoderTrue;  // every file gets the LAME/Info tag
    int32_t bEnableVBR = kEncoderFalse;
    int32_t nVBRQuality = 0;    // 0 best .. 9 smallest
    uint32_t dwVbrAbr_bps = 0;  // ABR target in bit/s
    int32_t nVbrMethod = kVbrMethodNone;
    int32_t bNoRes = kEncoderFalse;
    int32_t bStrictIso = kEncoderFalse;
    uint16_t nQuality = 5;  // the encoder's algorithm quality, 0 best .. 9 fastest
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
