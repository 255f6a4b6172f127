#pragma once
// The level knob as a playback volume: the channel volume in hundredths of a decibel
// (0 full, -10000 silent) for a knob position 0..65535, on a logarithmic taper; 32768 gives -752.

#include <cmath>
#include <cstdint>

inline int32_t playbackVolumeForKnob(int32_t position) {
    // 0.152587890625 = 10000 / 65536; 1085.73 ~ 10000 / ln(10001). nearbyint rounds half to even
    // in the default rounding mode.
    const double steps = std::nearbyint(double(position) * 0.152587890625);
    return int32_t(std::nearbyint(std::log(steps + 1) * 1085.73)) - 10000;
}
