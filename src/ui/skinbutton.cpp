#include "ui/skinbutton.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPointer>
#include <QKeyEvent>
#include <QPainter>

#include "ui/skinpaint.h"

namespace {
// Every byte is (up * (32 - level) + rest * level) / 32.
QImage fadeBetween(const QImage& up, const QImage& rest, int level) {
    if (up.size() != rest.size() || up.isNull()) return level >= 16 ? rest : up;
    QImage out(rest.size(), QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        const auto* u = reinterpret_cast<const QRgb*>(up.constScanLine(y));
        const auto* r = reinterpret_cast<const QRgb*>(rest.constScanLine(y));
        auto* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            auto mix = [level](int a, int b) { return (a * (32 - level) + b * level) / 32; };
            o[x] = qRgb(mix(qRed(u[x]), qRed(r[x])), mix(qGreen(u[x]), qGreen(r[x])),
                        mix(qBlue(u[x]), qBlue(r[x])));
        }
    }
    return out;
}

QImage opaque(const QImage& image) {
    return image.convertToFormat(QImage::Format_RGB32);
}
}  // namespace

SkinButton::SkinButton(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);  // the picture covers the whole button
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &SkinButton::fadeTick);
}

void SkinButton::setPic(const QImage& image) {
    m_pic = opaque(image);
    resize(m_pic.size());
    showFace(m_pic);
}

void SkinButton::setPicUp(const QImage& image) {
    m_picUp = opaque(image);
}

void SkinButton::setPicDown(const QImage& image) {
    m_picDown = opaque(image);
}

void SkinButton::showFace(const QImage& image) {
    m_face = image;
    update();
}

void SkinButton::fadeTick() {
    const int level = m_level - m_step;
    if (level < 0 || level > 32) {
        m_level = qBound(0, level, 32);
        m_timer.stop();
        return;
    }
    m_level = level;
    showFace(fadeBetween(m_picUp, m_pic, m_level));
}

void SkinButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_face.isNull())
        painter.fillRect(rect(), palette().window());
    else
        painter.drawImage(QPoint(0, 0), m_face);
    if (focusMarkShown()) skinpaint::drawFocusMark(painter, rect());
}

void SkinButton::setButtonEnabled(bool enabled) {
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    if (enabled) {
        if (focusPolicy() == Qt::NoFocus) setFocusPolicy(m_enabledFocus);
        return;
    }
    m_enabledFocus = focusPolicy();
    setFocusPolicy(Qt::NoFocus);
    if (!hasFocus()) return;
    // The focus goes on as Tab would take it (the focus mark with it, when the keyboard
    // brought it here); with no other control to take it, it stays.
    const Qt::FocusReason reason = m_keyboardFocus ? Qt::TabFocusReason : Qt::OtherFocusReason;
    for (QWidget* next = nextInFocusChain(); next && next != this; next = next->nextInFocusChain()) {
        if (next->window() == window() && (next->focusPolicy() & Qt::TabFocus) &&
            next->isVisibleTo(window()) && next->isEnabled()) {
            next->setFocus(reason);
            return;
        }
    }
}

bool SkinButton::focusMarkShown() const {
    return m_keyboardFocus && hasFocus() && isActiveWindow();
}

void SkinButton::press() {
    if (m_enabled) emit clicked();
}

void SkinButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            if (!event->isAutoRepeat()) press();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void SkinButton::focusInEvent(QFocusEvent* event) {
    // Only the keyboard's focus is marked: the window's look stays as drawn otherwise.
    m_keyboardFocus =
        event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    update();
    QWidget::focusInEvent(event);
}

void SkinButton::focusOutEvent(QFocusEvent* event) {
    m_keyboardFocus = false;
    update();
    QWidget::focusOutEvent(event);
}

void SkinButton::enterEvent(QEnterEvent*) {
    if (m_supported) {
        m_hovering = true;
        if (m_pressed) {
            showFace(m_picDown);
        } else {
            m_step = 2;
            m_timer.start();
        }
    }
    emit mouseEntered();
}

void SkinButton::leaveEvent(QEvent*) {
    if (m_supported) {
        m_hovering = false;
        m_step = -2;
        m_timer.start();
    }
    emit mouseLeft();
}

void SkinButton::mousePressEvent(QMouseEvent* event) {
    // Accepted either way: a press on a disabled button must not reach the window beneath.
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    if (!m_enabled) return;
    m_pressAccepted = true;
    if (m_supported) {
        m_pressed = true;
        if (m_hovering) {
            m_timer.stop();
            showFace(m_picDown);
        }
    }
    emit mousePressed();
}

void SkinButton::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !m_pressAccepted) return;
    m_pressAccepted = false;
    const bool over = rect().contains(event->position().toPoint());
    if (m_supported) {
        m_pressed = false;
        if (m_hovering) showFace(m_picUp);
    }
    emit mouseReleased();
    if (!over) return;
    const QPointer<SkinButton> self(this);
    emit clicked();
    // What the click did (a modal dialog, another window raised) may have taken the pointer
    // elsewhere without this button hearing that it left: look where the pointer is now.
    if (self) self->settleHover();
}

void SkinButton::settleHover() {
    if (!m_supported || !m_hovering || m_pressed) return;
    if (isVisible() && rect().contains(mapFromGlobal(QCursor::pos()))) return;
    m_hovering = false;
    m_step = -2;
    m_timer.start();
}

void SkinButton::changeEvent(QEvent* event) {
    // A window that loses the focus to another one may lose the pointer without a leave.
    if (event->type() == QEvent::ActivationChange) {
        if (!isActiveWindow()) settleHover();
        if (m_keyboardFocus) update();  // the focus mark shows only in the active window
    }
    QWidget::changeEvent(event);
}
