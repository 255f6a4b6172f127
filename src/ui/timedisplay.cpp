/*
 * Draws digits and colons by copying glyphs from a font picture into a work image, which painting
 * then only copies onto the widget. Changing the text, the font picture or a glyph size calls
 * render before a repaint is requested, so the work image is up to date when it is painted. Mouse
 * input is passed on as signals.
 */
#include "ui/timedisplay.h"

#include <QMouseEvent>
#include <QPainter>

TimeDisplay::TimeDisplay(QWidget* parent) : QWidget(parent) {
    resize(50, 25);
    render();
}

void TimeDisplay::setFontBitmap(const QImage& bitmap) {
    m_font = bitmap.convertToFormat(QImage::Format_RGB32);
    render();
    update();
}

int TimeDisplay::glyphWidth(QChar c) const {
    if (c >= u'0' && c <= u'9') return m_fontWidth;
    // Rounded down: a font width of 15 gives a colon of 6.
    if (c == u':') return m_fontWidth * 2 / 5;
    return 0;
}

int TimeDisplay::textWidth(const QString& text) const {
    int width = 0;
    for (QChar c : text) width += glyphWidth(c);
    return width;
}

void TimeDisplay::setText(const QString& text) {
    const int needed = textWidth(text);
    // Only ever widens here; a shorter text keeps the width.
    if (needed > width()) resize(needed, height());
    if (text == m_text) return;
    m_text = text;
    render();
    // Paints at once, where update in the other setters waits for the event loop.
    repaint();
}

void TimeDisplay::setFontWidth(int width) {
    m_fontWidth = qMax(0, width);
    // For 15 this is 12 + 90 = 102, the width of "00:00:00".
    resize(m_fontWidth * 4 / 5 + 6 * m_fontWidth, height());
    render();
    update();
}

void TimeDisplay::setFontHeight(int height) {
    m_fontHeight = qMax(0, height);
    // Must come before render, which takes the image's height from the widget.
    resize(width(), m_fontHeight);
    render();
    update();
}

void TimeDisplay::render() {
    const int total = textWidth(m_text);
    m_work = QImage(qMax(total, 1), qMax(height(), 1), QImage::Format_RGB32);
    m_work.fill(Qt::black);
    // Without glyphs the image is null: the painter is never begun, and the loop below skips each
    // character because its width is 0.
    if (total == 0) m_work = QImage();
    QPainter painter;
    if (!m_work.isNull()) painter.begin(&m_work);
    int x = 0;
    for (QChar c : m_text) {
        const int w = glyphWidth(c);
        if (w == 0) continue;
        // ':' follows '9' in character order, so its glyph starts at 10 * fontWidth.
        const int source = (c.unicode() - u'0') * m_fontWidth;
        painter.drawImage(QPoint(x, 0), m_font, QRect(source, 0, w, m_fontHeight));
        x += w;
    }
}

void TimeDisplay::paintEvent(QPaintEvent*) {
    if (m_work.isNull()) return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_work);
}

void TimeDisplay::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the control is no click. A double click gives clicked, doubleClicked and
    // clicked again, since its second release arrives here too.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void TimeDisplay::mouseDoubleClickEvent(QMouseEvent*) {
    emit doubleClicked();
}
