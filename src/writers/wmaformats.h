#pragma once
// The WMA codecs and formats this program can write, and the list the settings dialog offers.
// WMA is written with FFmpeg's wmav2 and wmav1 encoders into its ASF muxer; whether they exist
// is found out at run time, and without them the program runs without WMA. Main thread only.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One row of the WMA format list. All zeros for a row that is not filled.
struct WmaFormatRow {
    int32_t sampleRate = 0;    // Hz
    int32_t channelCount = 0;  // 1 or 2
    int32_t formatNumber = 0;  // index into wmaCodecFormats(codecNumber)
    int32_t codecNumber = 0;   // index into the codec enumeration (0 wmav2, 1 wmav1)
    int32_t vbrEnabled = 0;    // 1 for a variable-bitrate format; the encoders offer none
};

constexpr int kWmaMaxRows = 100;

// The formats shown on the settings dialog's WMA page, filled once by configwma. The program
// owns one (the recorder); the settings dialog fills and shows it, the WMA writer reads it.
struct WmaFormatTable {
    std::vector<std::string> wmaconfig;  // descriptions, one per filled row, in row order
    std::array<WmaFormatRow, kWmaMaxRows> rows{};
    bool wmaMissing = false;  // true when the encoders or the muxer are not there

    // Row `index` (config.wmaCodec); a row of zeros when index names no filled row, negative
    // and out-of-range indexes included.
    WmaFormatRow row(int index) const;
};

// A format of one codec's enumeration.
struct WmaCodecFormat {
    int32_t sampleRate = 0;    // Hz
    int32_t channelCount = 0;  // 1 or 2
    int32_t bitrate = 0;       // bits per second, constant
    std::string description;   // e.g. "128 kbps, 44 kHz, stereo CBR"
};

// Number of codecs in the codec enumeration.
int wmaCodecCount();
// FFmpeg's name of the encoder behind codecNumber; empty when codecNumber names none.
std::string wmaEncoderName(int codecNumber);
// The formats a codec is asked for, in enumeration order; format 0 of codec 0 is the
// recommended default. Empty for a codecNumber that names no codec. Whether the encoder
// really accepts a format is found out by configwma.
const std::vector<WmaCodecFormat>& wmaCodecFormats(int codecNumber);

// True when both WMA encoders and the ASF muxer are registered in the FFmpeg libraries that
// this process runs with. Cheap; may be called any number of times.
bool LoadWMRuntime();

// Fills table with every format that the encoders accept when opened (constant bitrate,
// at most 48000 Hz, 1 or 2 channels, at least 24 kbit/s), codec by codec, at most
// kWmaMaxRows rows. When the runtime is missing the list stays empty and table.wmaMissing is
// set (the caller then moves a choice of WMA to MP3).
void configwma(WmaFormatTable& table);

// For tests: makes LoadWMRuntime look for encoder and muxer names that do not exist, so that
// the program sees the runtime as missing exactly as on a system without it.
void simulateMissingWMRuntime(bool missing);
