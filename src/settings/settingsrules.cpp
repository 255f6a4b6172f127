/*
 * Converts between what the settings dialog shows and what the record stores, using pure functions
 * apart from storeFormatChoice, which writes into the caller's record.
 */
#include "settings/settingsrules.h"

#include <cmath>

int32_t sampleRateOfItem(int item) {
    if (item < 0 || item >= static_cast<int>(kDialogSampleRates.size())) return 0;
    return kDialogSampleRates[static_cast<size_t>(item)];
}

int leveldb(int peak) {
    // Log10 of 0 is minus infinity, which has no int value. A peak of 1 gives -90, and 16384 gives
    // -6.
    if (peak < 1) peak = 1;
    // nearbyint rounds in the default mode, to nearest with halves to even.
    return static_cast<int>(std::nearbyint(20.0 * std::log10(peak / 32768.0)));
}

int agcModeForItem(int item) {
    return 500 - 200 * item;
}

int agcItemForMode(int agcMode) {
    const int steps = 5 - agcMode / 100;  // C++ division truncates toward zero
    // Needed before the halving: 600 gives -1 step, and -1 / 2 truncates to 0, which would select
    // the first item.
    if (steps < 0) return -1;
    const int item = steps / 2;
    // 300 gives 2 steps and item 1; -100 gives 6 steps and item 3, past the list's end, so -1.
    return item > 2 ? -1 : item;
}

int voxTimerInterval(int seconds) {
    return seconds == 0 ? 10 : seconds * 1000;
}

int32_t splitterSeconds(int minutes, int seconds) {
    const int32_t total = minutes * 60 + seconds;
    return total == 0 ? 1 : total;
}

int32_t autoStopTime(int minutes, int seconds) {
    return minutes * 60 + seconds;
}

void storeFormatChoice(const FormatChoice& choice, Config& record) {
    record.wmaCodec = choice.wmaCodec;
    record.wavRate = choice.wavRate;
    record.wavMode = choice.wavMode;
    record.wavCdQuality = choice.wavCdQuality;
    record.mp3Rate = choice.mp3Rate;
    record.mp3Mode = choice.mp3Mode;
    record.mp3Crc = choice.mp3Crc;
    record.mp3VbrMode = choice.mp3VbrMode;
    record.mp3Bitrate = choice.mp3Bitrate;
    record.mp3MaxBitrate = choice.mp3MaxBitrate;
    record.mp3AvgBitrate = choice.mp3AvgBitrate;
    record.mp3Quality = choice.mp3Quality;
    record.flacCompression = choice.flacCompression;
    record.opusBitrate = choice.opusBitrate;
    // With no codec chosen, the record keeps its earlier codecIndex.
    if (choice.codecIndex) record.codecIndex = *choice.codecIndex;
}
