#include "ui/levelmeter.h"

#include <QPaintEvent>
#include <QPainter>
#include <cstring>

#include "ui/skinpaint.h"

namespace {
QImage argb(const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The box around the pixels of an ARGB32 image that draw something (alpha above 0); empty when
// none does.
QRect drawnBox(const QImage& image) {
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) == 0) continue;
            left = qMin(left, x);
            right = qMax(right, x);
            top = qMin(top, y);
            bottom = qMax(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

bool opaque(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) != 255) return false;
    }
    return true;
}
}  // namespace

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LevelMeter::setBackground(const QImage& image) {
    m_background = argb(image);
    update();
}

void LevelMeter::setAnimation(const QImage& image) {
    m_animation = argb(image);
    m_cels = Cels{};
    update();
}

LevelMeter::Cels LevelMeter::trimFrames(int count, const std::function<QImage(int)>& frame) {
    Cels result;
    for (int index = 0; index < count; ++index) {
        const QImage image = argb(frame(index));
        if (index == 0) result.frameSize = image.size();
        const QRect drawn = drawnBox(image);
        result.cels.append(Cel{drawn.isEmpty() ? QImage() : image.copy(drawn), drawn.topLeft()});
    }
    return result;
}

void LevelMeter::setAnimationFrames(const Cels& cels) {
    m_cels = cels;
    m_animation = QImage();
    update();
}

void LevelMeter::setFrontground(const QImage& image) {
    m_front = argb(image);
    m_frontDrawn = drawnBox(m_front);
    update();
}

void LevelMeter::setImage(const QImage* picture, QPoint pictureOrigin) {
    m_picture = picture;
    m_pictureOrigin = pictureOrigin;
    update();
}

void LevelMeter::setMax(int max) {
    m_max = max;
    update();
}

void LevelMeter::setFrames(int frames) {
    m_frames = qMax(1, frames);
    update();
}

void LevelMeter::setPosition(int position, Paint paint) {
    const int before = frameIndex();
    m_position = position;
    if (paint == Paint::Now) {
        repaint();
        return;
    }
    // Only the needle's place before and after changes on screen.
    const QRect gone = needleRect(before), shown = needleRect(frameIndex());
    if (gone.isEmpty() || shown.isEmpty())
        update();
    else if (before != frameIndex())
        update(gone | shown);
}

int LevelMeter::frameFor(int position) const {
    // A max below the frame count would make the step 0; one unit per frame is then the
    // nearest sensible reading.
    const int step = qMax(1, m_max / m_frames);
    int frame = position / step;
    frame = qMax(frame, 1);
    frame = qMin(frame, m_frames - 1);
    return qMax(frame, 0);
}

QRect LevelMeter::needleRect(int frame) const {
    QRect needle;
    if (!m_cels.cels.isEmpty()) {
        const Cel& cel = m_cels.cels[qBound(0, frame, int(m_cels.cels.size()) - 1)];
        const QSize size = m_cels.frameSize;
        if (!cel.image.isNull())
            needle = QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2) +
                               cel.offset,
                           cel.image.size());
    } else if (!m_animation.isNull()) {
        const int fh = m_animation.height() / m_frames;
        needle = QRect((width() - m_animation.width()) / 2, (height() - fh) / 2,
                       m_animation.width(), fh);
    }
    return needle & rect();
}

QImage LevelMeter::render() const {
    return render(rect());
}

QImage LevelMeter::render(const QRect& area) const {
    // What lies beneath, the background and the glass change far less often than the needle:
    // the meter without a needle is composed once and reused while they stay the same.
    const QRect under(pos() - m_pictureOrigin, size());
    const qint64 pictureKey = m_picture ? m_picture->cacheKey() : 0;
    const QPoint frontAt((width() - m_front.width()) / 2, (height() - m_front.height()) / 2);
    if (m_base.isNull() || under != m_baseUnder || pictureKey != m_basePictureKey ||
        m_background.cacheKey() != m_baseBackgroundKey || m_front.cacheKey() != m_baseFrontKey) {
        m_base = skinpaint::cropBeneath(m_picture, under);
        skinpaint::blend(m_base, m_background, QPoint(0, 0));
        m_baseUnder = under;
        m_basePictureKey = pictureKey;
        m_baseBackgroundKey = m_background.cacheKey();
        m_baseFrontKey = m_front.cacheKey();
        m_baseOpaque = opaque(m_base);
        m_plain = m_base.copy();
        // The glass is mostly clear: only the part that draws something is blended.
        if (!m_frontDrawn.isEmpty())
            skinpaint::blend(m_plain, m_front, frontAt + m_frontDrawn.topLeft(), m_frontDrawn);
    }
    // Only the asked part is composed: a repaint of the needle's place copies and blends that
    // box, not the whole meter.
    const QRect part = area & rect();
    if (part.isEmpty()) return QImage();
    QImage image = m_plain.copy(part);
    const int frame = frameIndex();
    const QRect needle = needleRect(frame) & part;
    if (needle.isEmpty()) return image;
    // Within the needle's box the layers are composed again in their order: beneath and
    // background, needle, glass. `origin` turns meter coordinates into the image's.
    const QPoint origin = -part.topLeft();
    const int bytes = needle.width() * int(sizeof(QRgb));
    for (int y = needle.top(); y <= needle.bottom(); ++y)
        std::memcpy(image.scanLine(y + origin.y()) + (needle.left() + origin.x()) * sizeof(QRgb),
                    m_base.constScanLine(y) + needle.left() * sizeof(QRgb), bytes);
    if (!m_cels.cels.isEmpty()) {
        const Cel& cel = m_cels.cels[qMin(frame, int(m_cels.cels.size()) - 1)];
        const QSize size = m_cels.frameSize;
        skinpaint::blend(image, cel.image,
                         QPoint((width() - size.width()) / 2, (height() - size.height()) / 2) +
                             cel.offset + origin);
    } else {
        const int fh = m_animation.height() / m_frames;
        const QRect rows(0, frame * fh, m_animation.width(), fh);
        skinpaint::blend(image, m_animation,
                         QPoint((width() - m_animation.width()) / 2, (height() - fh) / 2) + origin,
                         rows);
    }
    const QRect glass = m_frontDrawn & needle.translated(-frontAt);
    if (!glass.isEmpty())
        skinpaint::blend(image, m_front, frontAt + glass.topLeft() + origin, glass);
    return image;
}

void LevelMeter::paintEvent(QPaintEvent* event) {
    const QRect area = event->rect() & rect();
    const QImage image = render(area);
    if (image.isNull()) return;
    QPainter painter(this);
    if (!m_baseOpaque) {
        painter.drawImage(area.topLeft(), image);
    } else {
        // Every pixel is opaque: drawn as plain RGB, which copies instead of blending.
        const QImage rgb(image.constBits(), image.width(), image.height(), image.bytesPerLine(),
                         QImage::Format_RGB32);
        painter.drawImage(area.topLeft(), rgb);
    }
    // An opaque meter needs nothing painted beneath it. Should it stop being opaque, what this
    // paint skipped is painted again.
    const bool wasOpaque = testAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_OpaquePaintEvent, m_baseOpaque);
    if (wasOpaque && !m_baseOpaque) update();
}
