#pragma once
// The arithmetic of the main window's player controls: the position bar (0..100) and the time
// display. Positions and lengths are in milliseconds. Products are taken in 64 bits, so files
// of many hours neither wrap nor jump to a wrong place.

#include <cstdint>
#include <cstdio>
#include <string>

// The position bar's value for a position in a file of `length`; 0 when the length is 0.
inline int playbackSliderValue(int32_t position, int32_t length) {
    if (length <= 0 || position <= 0) return 0;
    return int(int64_t(position) * 100 / length);
}

// "hh:nn:ss" (hours keep every digit beyond two): 3723000 -> "01:02:03".
inline std::string playbackTimeText(int32_t position) {
    const int64_t seconds = position > 0 ? position / 1000 : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld",
                  static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds % 3600 / 60), static_cast<long long>(seconds % 60));
    return text;
}

// Where a click at x on a bar `width` pixels wide jumps to.
inline int32_t playbackClickTarget(int32_t length, int x, int width) {
    if (width <= 0) return 0;
    return int32_t(int64_t(length) * x / width);
}

// Where a drag of the bar to `value` (0..100) jumps to.
inline int32_t playbackDragTarget(int value, int32_t length) {
    return int32_t(int64_t(value) * length / 100);
}
