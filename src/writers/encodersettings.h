#pragma once
// What the writers take from the user's settings: the MP3 encoder's choices, the WMA format
// row, FLAC's compression level and Opus's bitrate. Whoever owns the settings record fills it (see
// encoderSettingsFor in core) when a file is started; the writers never read the record itself.

#include <cstdint>

struct EncoderSettings {
    int32_t mp3Mode = 0;        // Stereo, Joint stereo, Dual channel, Mono
    int32_t mp3VbrMode = 0;     // 0 constant, 1 variable, 2 average
    int32_t mp3Bitrate = 5;     // index into the bitrate list of the sample rate
    int32_t mp3MaxBitrate = 0;  // the same list, for the maximum in VBR and ABR
    int32_t mp3AvgBitrate = 5;  // the same list, for ABR's target
    int32_t mp3Quality = 5;     // 0 smallest .. 8 best
    bool mp3Crc = false;
    int32_t wmaCodec = 0;  // row of the WMA format list
    int32_t flacCompression = 5;  // 0 fastest .. 8 smallest
    int32_t opusBitrateKbps = 96;
};
