#pragma once
// The value rules behind the settings dialog's controls, free of widgets so that they can be
// checked on their own: the sample-rate lists, the VOX threshold in decibels, the AGC modes, the
// automation times and what "Select this format" takes over.

#include <array>
#include <cstdint>
#include <optional>

#include "settings/config.h"

// The items of the MP3 and WAV sample-rate lists, in Hz; mp3Rate and wavRate index this.
inline constexpr std::array<int32_t, 7> kDialogSampleRates = {48000, 44100, 32000, 22050,
                                                              16000, 11025, 8000};
// The WAV list's item that "Audio CD Quality" selects (44100 Hz).
inline constexpr int kCdQualityRateItem = 1;

// The sample rate of a list item; 0 for an index that names no item (-1 is no selection).
int32_t sampleRateOfItem(int item);

// The whole number of decibels of a peak sample value (1..32768) against full scale,
// 20 log10(peak / 32768) rounded to the nearest integer, an exact half to the even neighbour.
// Values below 1 count as 1.
int leveldb(int peak);

// agcMode for an item of the AGC mode list: 500 Aggressive, 300 Normal, 100 Smooth.
int agcModeForItem(int item);
// The AGC mode list's item for a stored agcMode: (5 - agcMode / 100) / 2, the first division
// truncating toward zero; -1 (no selection) when that is negative or above the last item.
int agcItemForMode(int agcMode);

// The VOX timer's interval in ms for a reaction time in seconds: 10 ms for 0 s, so the timer
// still fires at once.
int voxTimerInterval(int seconds);

// The auto-splitter period from the dialog's minutes and seconds; a period of 0 becomes 1 s.
int32_t splitterSeconds(int minutes, int seconds);
// The auto-stop time from the dialog's minutes and seconds.
int32_t autoStopTime(int minutes, int seconds);

// What "Select this format" takes over: the codec settings of all the codec pages, as list
// positions (-1 where a list has no selection), and, when a codec is chosen, that codec with the
// capture format it records from.
struct FormatChoice {
    int32_t wmaCodec = -1;
    int32_t wavRate = -1;
    int32_t wavMode = 2;  // channel count
    bool wavCdQuality = false;
    int32_t mp3Rate = -1;
    int32_t mp3Mode = -1;
    bool mp3Crc = false;
    int32_t mp3VbrMode = -1;
    int32_t mp3Bitrate = -1;
    int32_t mp3MaxBitrate = -1;
    int32_t mp3AvgBitrate = -1;
    int32_t mp3Quality = 0;
    int32_t flacCompression = kDefaultFlacCompression;
    int32_t opusBitrate = kDefaultOpusBitrate;
    std::optional<int32_t> codecIndex;  // none when the codec list has no selection
    int32_t rate = 0;                   // Hz; with codecIndex only
    int32_t channels = 0;               // with codecIndex only
};

// Stores the codec settings of choice in record (codecIndex included when chosen); the capture
// format fields are the caller's, who knows the format really in use.
void storeFormatChoice(const FormatChoice& choice, Config& record);
