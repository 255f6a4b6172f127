#pragma once
// Needle meter: a background, one frame of a vertical needle strip chosen by the position, and a
// glass in front. Takes no mouse input, so presses reach the picture beneath. Main thread only.

#include <QImage>
#include <QList>
#include <QWidget>
#include <functional>

class LevelMeter : public QWidget {
    Q_OBJECT
public:
    explicit LevelMeter(QWidget* parent = nullptr);

    void setBackground(const QImage& image);
    // The needle strip: frames() frames stacked from the top, each height / frames rows.
    void setAnimation(const QImage& image);
    // The needle strip as separate frames, each trimmed to its drawn part (see trimFrames); it
    // replaces setAnimation's strip and draws the same. Frames that several meters share are
    // trimmed once and held once.
    struct Cel {
        QImage image;   // ARGB32
        QPoint offset;  // of the image within its frame
    };
    struct Cels {
        QList<Cel> cels;
        QSize frameSize;
    };
    // Frames 0 .. count - 1 of equal size, asked for one at a time so that only one is ever
    // held whole; pixels with alpha 0 draw nothing, so only the box around the others is kept.
    static Cels trimFrames(int count, const std::function<QImage(int)>& frame);
    void setAnimationFrames(const Cels& cels);
    void setFrontground(const QImage& image);
    // What lies beneath the meter; see SkinLabel::setImage. Without it the meter is drawn over
    // whatever the parent painted.
    void setImage(const QImage* picture, QPoint pictureOrigin = QPoint(0, 0));

    void setMin(int min) { m_min = min; }
    int min() const { return m_min; }
    void setMax(int max);
    int max() const { return m_max; }
    void setFrames(int frames);
    int frames() const { return m_frames; }

    // Now: stores the position and repaints at once. WithWindow: stores it and leaves the
    // painting to the window's next pass, which paints every control changed meanwhile at once
    // (two meters moved by one timer tick: one paint and one flush to the display, not two);
    // only where the needle was and where it is now is painted again, and nothing when the
    // position shows the same frame.
    enum class Paint { Now, WithWindow };
    void setPosition(int position, Paint paint = Paint::Now);
    int position() const { return m_position; }

    // The strip frame that the position shows: position / (max / frames), kept within
    // 1 .. frames - 1 (frame 0 is never shown when there are several frames).
    int frameIndex() const { return frameFor(m_position); }
    // The strip frame that a given position would show; frameFor(0) is the needle at rest.
    int frameFor(int position) const;
    // The meter as painted: beneath, background, needle frame and glass blended in that order.
    QImage render() const;
    // The part of render() within area (meter coordinates, clipped to the meter).
    QImage render(const QRect& area) const;
    // Where the needle of a frame draws, in the meter's coordinates (clipped to it); empty when
    // there is no needle picture. Outside it the meter looks the same at every position.
    QRect needleRect(int frame) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_background, m_animation, m_front;
    QRect m_frontDrawn;  // the part of the glass that draws something
    Cels m_cels;
    // render()'s cache of beneath + background, and of that with the glass (the meter without
    // a needle), with what they were made from.
    mutable QImage m_base;
    mutable QImage m_plain;
    mutable QRect m_baseUnder;
    mutable qint64 m_basePictureKey = 0;
    mutable qint64 m_baseBackgroundKey = 0;
    mutable qint64 m_baseFrontKey = 0;
    mutable bool m_baseOpaque = false;  // then so is the whole meter
    const QImage* m_picture = nullptr;
    QPoint m_pictureOrigin;
    int m_min = 0;
    int m_max = 32768;
    int m_frames = 1;
    int m_position = 0;
};
