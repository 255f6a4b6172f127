/*
 * Renders text into an off-screen image on top of a copy of the background, so that painting
 * merely copies that image. setImage just stores its arguments: they take effect at the next
 * ShowText that really redraws.
 */
#include "ui/skinlabel.h"

#include <QAccessible>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include "ui/skinpaint.h"

SkinLabel::SkinLabel(QWidget* parent) : QWidget(parent) {
    resize(100, 12);
}

void SkinLabel::setImage(const QImage* picture, QPoint pictureOrigin) {
    m_picture = picture;
    m_pictureOrigin = pictureOrigin;
}

void SkinLabel::ShowText(const QString& text, const QString& fontName, int fontSize,
                         const QColor& color) {
    // resize() and repaint() below can run other code before this call ends; a nested call is
    // dropped.
    if (m_drawing) return;
    // m_drawn lets the first call through even when its arguments equal the members' initial
    // values.
    if (m_drawn && text == m_text && fontSize == m_fontSize && color == m_color) return;
    m_drawing = true;
    m_text = text;
    m_fontName = fontName;
    m_fontSize = fontSize;
    m_color = color;
    const QString shown = text.isEmpty() ? QStringLiteral(" ") : text;

    QFont font(fontName);
    font.setPointSize(qBound(1, fontSize, 400));
    const QFontMetrics metrics(font);
    const QSize textSize(metrics.horizontalAdvance(shown), metrics.height());
    QSize workSize = size();
    if (textSize.width() > workSize.width() || textSize.height() > workSize.height()) {
        workSize = workSize.expandedTo(textSize);
        resize(workSize);
    }
    // A label at (50, 20) with the picture's origin at (10, 5) takes its pixels from (40, 15).
    const QRect under(pos() - m_pictureOrigin, workSize);
    QImage work = skinpaint::cropBeneath(m_picture, under).convertToFormat(QImage::Format_RGB32);
    {
        QPainter painter(&work);
        painter.setFont(font);
        painter.setPen(color);
        // drawText places the baseline, so the ascent puts the top of the text line at row 0.
        painter.drawText(QPoint(0, metrics.ascent()), shown);
    }
    m_work = work;
    m_drawn = true;
    repaint();
    m_drawing = false;
    // A screen reader announces the new text ("Recording", "Paused", "Listen...").
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

void SkinLabel::paintEvent(QPaintEvent*) {
    if (m_work.isNull()) return;  // nothing shown yet: the picture beneath shows through
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_work);
}
