/*
 * Builds a region, row by row, from the runs of pixels whose colour differs from that of the top
 * row's second pixel.
 */
#include "ui/skinshape.h"

#include <QList>

QRegion skinRegion(const QImage& background, int controlWidth) {
    if (background.width() < 2 || background.height() < 1 || controlWidth < 1)
        return QRegion(0, 0, qMax(controlWidth, 0), qMax(background.height(), 0));
    const QImage image = background.convertToFormat(QImage::Format_RGB32);
    const QRgb key = image.pixel(1, 0) & RGB_MASK;
    const int last = controlWidth - 1;  // never part of a run
    QList<QRect> rects;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // Columns beyond the picture count as different, which also keeps line[x] within the row.
        auto differs = [&](int x) { return x >= image.width() || (line[x] & RGB_MASK) != key; };
        int x = 0;
        while (x < last) {
            if (!differs(x)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < last && differs(x)) ++x;
            // With controlWidth 10 and columns 3 onward differing, the run is 3 to 8, width 6.
            rects.append(QRect(start, y, x - start, 1));
        }
    }
    QRegion region;
    region.setRects(rects.constData(), int(rects.size()));
    return region;
}
