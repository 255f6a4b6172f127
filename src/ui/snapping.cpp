#include "ui/snapping.h"

#include <cstdlib>

namespace {
constexpr int kSnapDistance = 10;

int snapAxis(int position, int size, int low, int high) {
    if (std::abs(low - position) <= kSnapDistance) position = low;
    if (std::abs((high - size) - position) <= kSnapDistance) position = high - size;
    return position;
}
}  // namespace

QPoint snapToWorkArea(QRect proposed, QRect workArea) {
    return QPoint(
        snapAxis(proposed.x(), proposed.width(), workArea.x(), workArea.x() + workArea.width()),
        snapAxis(proposed.y(), proposed.height(), workArea.y(), workArea.y() + workArea.height()));
}
