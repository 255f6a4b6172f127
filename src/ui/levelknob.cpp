/*
 * Draws a rotary knob and turns mouse, wheel and key input into its position. Drags and releases
 * read a value from the blue channel of a map image, while wheel and keys go through turnBy and
 * turnTo, which clamp to the range. A drag sets the position at once; a release starts a timer
 * that walks it to the target. Painting lays the background and then the rotated, smoothed pointer
 * over the piece of picture beneath the widget.
 */
#include "ui/levelknob.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <climits>
#include <QPainter>
#include <QtMath>

#include "ui/skinpaint.h"

namespace {
// The pixel loops in render read scan lines as QRgb with straight alpha, which this format
// guarantees. A null image stays null, and render relies on that to skip the pointer.
QImage argb(const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The pointer turned by angle degrees about (cx, cy), sampled from the nearest source pixel;
// samples outside the source are transparent.
QImage rotated(const QImage& source, QSize size, int angle) {
    QImage out(size, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    const double radians = qDegreesToRadians(double(angle));
    const double c = std::cos(radians), s = std::sin(radians);
    const int cx = size.width() / 2, cy = size.height() / 2;
    // Walks the output and looks back into the source, so rounding leaves no holes. At 90 degrees
    // the pixel above the centre takes the one to its right, so the pointer turns
    // counter-clockwise as the angle grows.
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int dx = x - cx, dy = y - cy;
            const int sx = qRound(c * dx - s * dy) + cx;
            const int sy = qRound(s * dx + c * dy) + cy;
            if (source.valid(sx, sy)) line[x] = source.pixel(sx, sy);
        }
    }
    return out;
}

// Five-point smoothing of all four channels: the pixel 1/3, each of its four neighbours 1/6;
// an edge pixel stands in for a missing neighbour.
QImage smoothed(const QImage& in) {
    QImage out(in.size(), QImage::Format_ARGB32);
    const int w = in.width(), h = in.height();
    // Clamping the coordinates repeats the edge: at x = 0 the left neighbour is the pixel itself,
    // which then weighs 1/3 + 1/6 = 1/2.
    auto at = [&](int x, int y) { return in.pixel(qBound(0, x, w - 1), qBound(0, y, h - 1)); };
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb p = at(x, y), l = at(x - 1, y), r = at(x + 1, y), u = at(x, y - 1),
                       d = at(x, y + 1);
            auto channel = [&](int (*get)(QRgb)) {
                return qRound(get(p) / 3.0 + (get(l) + get(r) + get(u) + get(d)) / 6.0);
            };
            line[x] = qRgba(qBound(0, channel(qRed), 255), qBound(0, channel(qGreen), 255),
                            qBound(0, channel(qBlue), 255), qBound(0, channel(qAlpha), 255));
        }
    }
    return out;
}
}  // namespace

LevelKnob::LevelKnob(QWidget* parent) : QWidget(parent) {
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &LevelKnob::animationTick);
}

void LevelKnob::setBackground(const QImage& image) {
    m_background = argb(image);
    update();
}

void LevelKnob::setForeground(const QImage& image) {
    m_foreground = argb(image);
    update();
}

// No repaint here, since the map is only read by valueAt and never drawn.
void LevelKnob::setMap(const QImage& image) {
    m_map = argb(image);
}

// Keeps the pointer, not a copy, so the picture must outlive its use here. The origin is
// subtracted from pos() in render to find the part beneath the knob.
void LevelKnob::setImage(const QImage* picture, QPoint pictureOrigin) {
    m_picture = picture;
    m_pictureOrigin = pictureOrigin;
    update();
}

void LevelKnob::setMax(int max) {
    m_max = max;
    update();
}

// Does not emit changed(), unlike the moves made by the user, and stores the position without
// clamping it.
void LevelKnob::setPosition(int position) {
    const bool moved = position != m_position;
    m_position = position;
    update();
    if (moved) tellValue();
}

int LevelKnob::valueAt(QPoint point) const {
    if (!m_map.valid(point)) return 0;
    // With a maximum of 65535 the factor is 257, so blue 128 gives 32896 and blue 255 gives 65535.
    // The division comes first and drops any remainder.
    return qBlue(m_map.pixel(point)) * (m_max / 255);
}

int LevelKnob::angle() const {
    if (m_max == 0) return 0;
    // Computed in 64 bits because 295 times a position above about 7.2 million overflows int. With
    // a maximum of 65535, position 0 gives 0 and the maximum gives -294, which becomes 66 below: a
    // clockwise turn of 294 degrees.
    int degrees = int((295 - 295 * qint64(m_position)) / m_max);
    degrees %= 360;
    if (degrees < 0) degrees += 360;
    return degrees;
}

void LevelKnob::mousePressEvent(QMouseEvent* event) {
    event->accept();
    m_timer.stop();  // a new press takes over from a running click animation
    m_dragging = true;
}

void LevelKnob::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) return;
    m_position = valueAt(event->position().toPoint());
    update();
    tellValue();
    emit changed();
}

void LevelKnob::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dragging) return;
    m_dragging = false;
    m_target = valueAt(event->position().toPoint());
    // The division truncates, so a distance of 109 gives steps of 10 and needs eleven ticks, the
    // last one cut back to the target. After a drag that ended at this point the distance is 0.
    m_step = (m_target - m_position) / 10;
    m_timer.start();
    emit changed();
}

int LevelKnob::stepSize() const {
    // The same unit as in valueAt, one level of the map, but at least 1 so that a small maximum
    // can still be turned.
    return qMax(1, m_max / 255);
}

void LevelKnob::turnBy(int steps) {
    if (steps == 0) return;
    const qint64 turned = qint64(m_position) + qint64(steps) * stepSize();
    turnTo(int(qBound(qint64(INT_MIN), turned, qint64(INT_MAX))));
}

void LevelKnob::turnTo(int position) {
    m_timer.stop();  // a turn takes over from a running click animation
    // qBound needs its lower limit first, so the ends are sorted in case m_min exceeds m_max.
    position = qBound(qMin(m_min, m_max), position, qMax(m_min, m_max));
    if (position == m_position) return;
    m_position = position;
    update();
    tellValue();
    emit changed();
}

void LevelKnob::tellValue() {
    if (!QAccessible::isActive()) return;
    QAccessibleValueChangeEvent event(this, m_position);
    QAccessible::updateAccessibility(&event);
}

void LevelKnob::keyPressEvent(QKeyEvent* event) {
    // A page is 15 steps; with a maximum of 65535 that is 15 * 257 = 3855.
    const int page = qMax(1, 255 / 16);
    switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Right:
            turnBy(1);
            break;
        case Qt::Key_Down:
        case Qt::Key_Left:
            turnBy(-1);
            break;
        case Qt::Key_PageUp:
            turnBy(page);
            break;
        case Qt::Key_PageDown:
            turnBy(-page);
            break;
        case Qt::Key_Home:
            turnTo(qMin(m_min, m_max));
            break;
        case Qt::Key_End:
            turnTo(qMax(m_min, m_max));
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

void LevelKnob::focusInEvent(QFocusEvent* event) {
    m_keyboardFocus =
        event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    update();
    QWidget::focusInEvent(event);
}

void LevelKnob::focusOutEvent(QFocusEvent* event) {
    m_keyboardFocus = false;
    update();
    QWidget::focusOutEvent(event);
}

void LevelKnob::changeEvent(QEvent* event) {
    // paintEvent draws the focus mark only in the active window, so a change of activation needs a
    // repaint.
    if (event->type() == QEvent::ActivationChange && m_keyboardFocus) update();
    QWidget::changeEvent(event);
}

void LevelKnob::wheelEvent(QWheelEvent* event) {
    event->accept();
    // Fine-grained wheels (touchpads) send parts of a notch: they add up to whole steps.
    m_wheelRest += event->angleDelta().y();
    // Three deltas of 50 make 150: one step of 120, with 30 kept for later. Truncation towards
    // zero treats both directions alike.
    const int steps = m_wheelRest / QWheelEvent::DefaultDeltasPerStep;
    m_wheelRest -= steps * QWheelEvent::DefaultDeltasPerStep;
    turnBy(steps);
}

void LevelKnob::animationTick() {
    // A distance under ten units gives a step of 0, which would never arrive upwards: such a
    // click lands at once.
    if (m_step == 0) {
        finishAnimation();
        return;
    }
    m_position += m_step;
    // The comparison depends on the direction, as a step may jump past the target; finishAnimation
    // then sets it exactly.
    if ((m_step > 0 && m_position >= m_target) || (m_step < 0 && m_position <= m_target)) {
        finishAnimation();
        return;
    }
    update();
}

void LevelKnob::finishAnimation() {
    m_position = m_target;
    m_timer.stop();
    update();
    // Ticks on the way only repaint; accessibility clients and changed() listeners hear of the
    // final position here.
    tellValue();
    emit animationFinished();
    emit changed();
}

QImage LevelKnob::render() const {
    QImage image = skinpaint::cropBeneath(m_picture, QRect(pos() - m_pictureOrigin, size()));
    skinpaint::blend(image, m_background, QPoint(0, 0));
    if (m_foreground.isNull()) return image;
    // The pointer has the widget's size, and the loop below indexes it by the image's rows and
    // columns, so the image must not be larger.
    const QImage pointer = smoothed(rotated(m_foreground, size(), angle()));
    for (int y = 0; y < image.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(pointer.constScanLine(y));
        auto* b = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(p[x]);
            if (a == 0) continue;
            // Nothing visible lies here, so the pointer pixel is copied; mixing would bring in the
            // colour of a fully transparent pixel.
            if (qAlpha(b[x]) == 0) {
                b[x] = p[x];
                continue;
            }
            auto mix = [a](int pc, int bc) {
                return qRound(pc * a / 255.0 + bc * (255 - a) / 255.0);
            };
            b[x] = qRgba(mix(qRed(p[x]), qRed(b[x])), mix(qGreen(p[x]), qGreen(b[x])),
                         mix(qBlue(p[x]), qBlue(b[x])), qMax(a, qAlpha(b[x])));
        }
    }
    return image;
}

void LevelKnob::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), render());
    if (m_keyboardFocus && hasFocus() && isActiveWindow())
        skinpaint::drawFocusMark(painter, rect());
}
