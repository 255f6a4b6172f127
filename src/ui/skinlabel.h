#pragma once
// Status and file-name label drawn over the skin's background picture: the text is drawn with a
// transparent background onto a copy of the picture's pixels beneath the label. Main thread only.

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

class SkinLabel : public QWidget {
    Q_OBJECT
public:
    explicit SkinLabel(QWidget* parent = nullptr);

    // The picture that lies beneath the label (the label's `image` property). pictureOrigin is the
    // picture's top-left corner in the coordinates of this label's parent, so the label's own
    // position locates the pixels beneath it. The picture is not owned and must outlive the
    // label (or be cleared first).
    void setImage(const QImage* picture, QPoint pictureOrigin = QPoint(0, 0));

    // Draws text. Nothing happens when text, size and colour equal the last call's (the font
    // name is not compared). An empty text is drawn as one blank. The label grows to fit the
    // text and never shrinks.
    void ShowText(const QString& text, const QString& fontName, int fontSize, const QColor& color);

    QString text() const { return m_text; }
    QColor color() const { return m_color; }
    // The work bitmap that painting draws.
    const QImage& rendered() const { return m_work; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QImage* m_picture = nullptr;
    QPoint m_pictureOrigin;
    QImage m_work;
    QString m_text;
    QString m_fontName = QStringLiteral("Arial");
    int m_fontSize = 8;
    QColor m_color = Qt::black;
    bool m_drawn = false;
    bool m_drawing = false;
};
