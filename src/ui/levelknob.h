#pragma once
// Rotary level knob. The value under the mouse is read from a value map (blue channel 0..255
// times max / 255); a drag follows the mouse, a click turns the knob to the clicked value in
// about ten 10 ms steps. Setting the position from code never emits changed(). Main thread only.

#include <QImage>
#include <QTimer>
#include <QWidget>

class LevelKnob : public QWidget {
    Q_OBJECT
public:
    explicit LevelKnob(QWidget* parent = nullptr);

    void setBackground(const QImage& image);
    // The pointer, turned about the control's centre by the position.
    void setForeground(const QImage& image);
    // The value map; it lies at (0, 0).
    void setMap(const QImage& image);
    // What lies beneath the knob; see SkinLabel::setImage.
    void setImage(const QImage* picture, QPoint pictureOrigin = QPoint(0, 0));

    void setMin(int min) { m_min = min; }
    int min() const { return m_min; }
    void setMax(int max);
    int max() const { return m_max; }
    void setFrames(int frames) { m_frames = frames; }
    int frames() const { return m_frames; }

    // Stores the position and schedules a repaint; never emits changed().
    void setPosition(int position);
    int position() const { return m_position; }

    // The map's value at point (control coordinates); 0 outside the map.
    int valueAt(QPoint point) const;
    // Pointer angle in degrees 0..359 for a position: (295 - 295 * position) / max, wrapped.
    int angle() const;
    bool animating() const { return m_timer.isActive(); }
    // One visible step of the knob: the value map's resolution, as a drag moves it.
    int stepSize() const;
    // Turns the knob by steps (negative: down) within min..max and emits changed() when it
    // moved; the mouse wheel (one step per notch) and the keys use it.
    void turnBy(int steps);
    // Turns the knob to position (kept within min..max) as the user would: changed() when it
    // moved. Assistive technology sets the value through it.
    void turnTo(int position);
    // One step of the click animation; the 10 ms timer calls it.
    void animationTick();
    // The knob as painted.
    QImage render() const;

signals:
    // The knob's change event (OnChange in the original form): emitted for a drag step, a click
    // (before the knob moves) and the click's end.
    void changed();
    // Fired when a click animation ends, just before its changed().
    void animationFinished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // Arrows: one step; Page Up/Down: a sixteenth of the range; Home/End: the ends.
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void finishAnimation();
    // Tells assistive technology the knob's new value.
    void tellValue();

    QImage m_background, m_foreground, m_map;
    const QImage* m_picture = nullptr;
    QPoint m_pictureOrigin;
    QTimer m_timer;
    int m_min = 0;
    int m_max = 32768;
    int m_frames = 1;
    int m_position = 0;
    int m_target = 0;
    int m_step = 0;
    bool m_dragging = false;
    int m_wheelRest = 0;  // wheel movement not yet making a whole step
    bool m_keyboardFocus = false;  // focus reached by Tab or Shift+Tab: the mark shows
};
