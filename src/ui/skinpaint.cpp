/*
 * Does the pixel work for the skinned controls. blend computes on raw scan lines with integer
 * arithmetic, while cropBeneath and drawFocusMark go through QPainter. No state is kept between
 * calls.
 */
#include "ui/skinpaint.h"

#include <QPainter>
#include <QPen>

namespace skinpaint {

void blend(QImage& dst, const QImage& srcImage, QPoint at, QRect srcRect) {
    if (dst.isNull() || srcImage.isNull()) return;
    const QImage src = srcImage.format() == QImage::Format_ARGB32
                           ? srcImage
                           : srcImage.convertToFormat(QImage::Format_ARGB32);
    if (srcRect.isNull()) srcRect = src.rect();
    srcRect &= src.rect();
    const bool dstHasAlpha = dst.hasAlphaChannel();
    // The source columns and rows that land inside dst, worked out once instead of per pixel.
    const int dx0 = at.x() - srcRect.left(), dy0 = at.y() - srcRect.top();
    // dx0 and dy0 turn source coordinates into destination ones. With at.x() = -3 and
    // srcRect.left() = 0, dx0 is -3, so the loop starts at source column 3, which lands in column
    // 0.
    const int left = qMax(srcRect.left(), -dx0),
              right = qMin(srcRect.right(), dst.width() - 1 - dx0);
    const int top = qMax(srcRect.top(), -dy0),
              bottom = qMin(srcRect.bottom(), dst.height() - 1 - dy0);
    for (int sy = top; sy <= bottom; ++sy) {
        const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(sy));
        auto* out = reinterpret_cast<QRgb*>(dst.scanLine(sy + dy0));
        for (int sx = left; sx <= right; ++sx) {
            const QRgb s = in[sx];
            const int a = qAlpha(s);
            if (a == 0) continue;
            const QRgb d = out[sx + dx0];
            const int da = dstHasAlpha ? qAlpha(d) : 255;
            if (a == 255 || da == 0) {
                out[sx + dx0] = s;
                continue;
            }
            // The added 255 keeps full white intact under the division by 256: (255 * 255 + 255) /
            // 256 = 255.
            auto mix = [a](int sc, int dc) { return (sc * a + dc * (255 - a) + 255) / 256; };
            // The source covers its share of what is still transparent: da = 100 and a = 51 give
            // 100 + 155 * 51 / 255 = 131.
            const int alpha = da == 255 ? 255 : da + (255 - da) * a / 255;
            out[sx + dx0] = qRgba(mix(qRed(s), qRed(d)), mix(qGreen(s), qGreen(d)),
                            mix(qBlue(s), qBlue(d)), alpha);
        }
    }
}

QImage cropBeneath(const QImage* picture, QRect rect) {
    // At least 1x1, since a painter cannot open on an empty image.
    QImage image(qMax(rect.width(), 1), qMax(rect.height(), 1), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    if (picture && !picture->isNull()) {
        QPainter painter(&image);
        // Source mode copies the picture's pixels with their alpha instead of composing them over
        // the transparent fill.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        const QRect inside = rect & picture->rect();
        if (!inside.isEmpty())
            painter.drawImage(inside.topLeft() - rect.topLeft(), *picture, inside);
    }
    return image;
}

void drawFocusMark(QPainter& painter, QRect rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0x5a, 0xa8, 0xff), 1.5));
    // The inset of 1.5 exceeds half the pen's width, so the stroke stays inside rect.
    painter.drawRoundedRect(QRectF(rect).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
    painter.restore();
}

}  // namespace skinpaint
