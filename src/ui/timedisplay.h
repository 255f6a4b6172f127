#pragma once
// Time display drawn from a bitmap font: the glyphs 0..9, each fontWidth() pixels wide, then the
// colon, fontWidth() * 2 / 5 pixels wide, all fontHeight() pixels high from the bitmap's top.
// Main thread only.

#include <QImage>
#include <QString>
#include <QWidget>

class TimeDisplay : public QWidget {
    Q_OBJECT
public:
    explicit TimeDisplay(QWidget* parent = nullptr);

    void setFontBitmap(const QImage& bitmap);
    const QImage& fontBitmap() const { return m_font; }

    // Widens the control when the text needs more room; the same text again does nothing.
    // Only digits and ':' have glyphs; any other character is skipped.
    void setText(const QString& text);
    QString text() const { return m_text; }

    // Sets the width to w * 4 / 5 + 6 * w: room for six digits and two colons.
    void setFontWidth(int width);
    int fontWidth() const { return m_fontWidth; }
    // Sets the height to h.
    void setFontHeight(int height);
    int fontHeight() const { return m_fontHeight; }

    // Width in pixels of text's glyphs at the current font width.
    int textWidth(const QString& text) const;
    // The work bitmap that painting draws at (0, 0).
    const QImage& rendered() const { return m_work; }

signals:
    void clicked();
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int glyphWidth(QChar c) const;
    void render();

    QImage m_font;
    QImage m_work;
    QString m_text;
    int m_fontWidth = 15;
    int m_fontHeight = 25;
};
