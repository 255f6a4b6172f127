#include "ui/skinpaint.h"

#include <QPainter>

namespace skinpaint {

void blend(QImage& dst, const QImage& srcImage, QPoint at, QRect srcRect) {
    if (dst.isNull() || srcImage.isNull()) return;
    const QImage src = srcImage.format() == QImage::Format_ARGB32
                           ? srcImage
                           : srcImage.convertToFormat(QImage::Format_ARGB32);
    if (srcRect.isNull()) srcRect = src.rect();
    srcRect &= src.rect();
    const bool dstHasAlpha = dst.hasAlphaChannel();
    // QImage's size getters are out-of-line calls: asked once, not per pixel.
    const int dstWidth = dst.width(), dstHeight = dst.height();
    for (int sy = srcRect.top(); sy <= srcRect.bottom(); ++sy) {
        const int dy = at.y() + sy - srcRect.top();
        if (dy < 0 || dy >= dstHeight) continue;
        const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(sy));
        auto* out = reinterpret_cast<QRgb*>(dst.scanLine(dy));
        for (int sx = srcRect.left(); sx <= srcRect.right(); ++sx) {
            const int dx = at.x() + sx - srcRect.left();
            if (dx < 0 || dx >= dstWidth) continue;
            const QRgb s = in[sx];
            const int a = qAlpha(s);
            if (a == 0) continue;
            const QRgb d = out[dx];
            if (a == 255 || (dstHasAlpha && qAlpha(d) == 0)) {
                out[dx] = s;
                continue;
            }
            auto mix = [a](int sc, int dc) { return (sc * a + dc * (255 - a) + 255) / 256; };
            const int alpha = dstHasAlpha ? qAlpha(d) + (255 - qAlpha(d)) * a / 255 : 255;
            out[dx] = qRgba(mix(qRed(s), qRed(d)), mix(qGreen(s), qGreen(d)),
                            mix(qBlue(s), qBlue(d)), alpha);
        }
    }
}

QImage cropBeneath(const QImage* picture, QRect rect) {
    QImage image(qMax(rect.width(), 1), qMax(rect.height(), 1), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    if (picture && !picture->isNull()) {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        const QRect inside = rect & picture->rect();
        if (!inside.isEmpty())
            painter.drawImage(inside.topLeft() - rect.topLeft(), *picture, inside);
    }
    return image;
}

}  // namespace skinpaint
