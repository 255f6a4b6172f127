#include "ui/snapping.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {
constexpr int64_t kSnapDistance = 10;

// In 64 bits: a position from the settings file may lie at the limits of int.
int snapAxis(int64_t position, int64_t size, int64_t low, int64_t high) {
    if (std::llabs(low - position) <= kSnapDistance) position = low;
    if (std::llabs((high - size) - position) <= kSnapDistance) position = high - size;
    return static_cast<int>(std::clamp<int64_t>(position, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}

// Length of the overlap of [a, a + aSize) and [b, b + bSize); negative when apart.
int64_t overlap(int64_t a, int64_t aSize, int64_t b, int64_t bSize) {
    return std::min(a + aSize, b + bSize) - std::max(a, b);
}

// Distance along one axis from [a, a + aSize) to [b, b + bSize); 0 when they overlap.
int64_t gap(int64_t a, int64_t aSize, int64_t b, int64_t bSize) {
    return std::max<int64_t>(0, -overlap(a, aSize, b, bSize));
}

int64_t clampInto(int64_t position, int64_t size, int64_t low, int64_t length) {
    return std::max(low, std::min(position, low + length - size));
}
}  // namespace

QPoint snapToWorkArea(QPoint proposed, QSize size, QRect workArea) {
    const int64_t left = workArea.x();
    const int64_t top = workArea.y();
    return QPoint(snapAxis(proposed.x(), size.width(), left, left + workArea.width()),
                  snapAxis(proposed.y(), size.height(), top, top + workArea.height()));
}

QPoint fitOntoScreens(QPoint position, QSize size, const std::vector<QRect>& workAreas) {
    if (workAreas.empty()) return position;
    const int64_t x = position.x();
    const int64_t y = position.y();
    const int64_t w = std::max(1, size.width());
    const int64_t h = std::max(1, size.height());
    // The area that holds the most of the window; without any overlap, the nearest one.
    const QRect* best = nullptr;
    int64_t bestShown = 0;
    int64_t bestDistance = std::numeric_limits<int64_t>::max();
    for (const QRect& area : workAreas) {
        const int64_t across = overlap(x, w, area.x(), area.width());
        const int64_t down = overlap(y, h, area.y(), area.height());
        if (across >= w && down >= h) return position;  // whole on this one
        // Each below 2^33, so the sum fits; squares would not.
        const int64_t distance =
            gap(x, w, area.x(), area.width()) + gap(y, h, area.y(), area.height());
        const int64_t shown = across > 0 && down > 0 ? across * down : 0;
        if (shown > bestShown || (bestShown == 0 && shown == 0 && distance < bestDistance)) {
            best = &area;
            bestShown = shown;
            bestDistance = distance;
        }
    }
    return QPoint(static_cast<int>(clampInto(x, w, best->x(), best->width())),
                  static_cast<int>(clampInto(y, h, best->y(), best->height())));
}
