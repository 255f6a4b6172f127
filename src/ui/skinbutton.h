#pragma once
// Three-image button: `Pic` at rest, `PicUp` when hovered (reached by a 20 ms fade of 16 steps),
// `PicDown` while pressed. Main thread only; the fade timer is a QTimer on it.

#include <QImage>
#include <QTimer>
#include <QWidget>

class SkinButton : public QWidget {
    Q_OBJECT
public:
    explicit SkinButton(QWidget* parent = nullptr);

    // Setting the rest picture sizes the button to it.
    void setPic(const QImage& image);
    void setPicUp(const QImage& image);
    void setPicDown(const QImage& image);
    const QImage& pic() const { return m_pic; }
    const QImage& picUp() const { return m_picUp; }
    const QImage& picDown() const { return m_picDown; }

    // The button's `Supported` property: hover and press pictures are shown only when true.
    void setSupported(bool supported) { m_supported = supported; }
    bool supported() const { return m_supported; }

    // The button's `Enabled` property: when false a press is ignored completely (no click follows);
    // the images are not changed, and hovering still fades. A disabled button leaves the Tab
    // chain (its focus policy comes back when it is enabled); one that has the focus when it is
    // disabled passes it on to the next control Tab reaches.
    void setButtonEnabled(bool enabled);
    bool buttonEnabled() const { return m_enabled; }

    // Fade level 0..32: 32 shows `Pic`, 0 shows `PicUp`.
    int fadeLevel() const { return m_level; }
    bool fading() const { return m_timer.isActive(); }
    // One step of the fade; the 20 ms timer calls it.
    void fadeTick();
    // What the button shows now.
    const QImage& face() const { return m_face; }
    // Held down by the mouse.
    bool isDown() const { return m_pressed; }
    // A press from the keyboard (Space, Enter) or assistive technology: clicked() unless the
    // button is disabled.
    void press();
    // The focus mark shows: the focus came from the keyboard and the window is active.
    bool focusMarkShown() const;

signals:
    void clicked();
    void mouseEntered();
    void mouseLeft();
    void mousePressed();
    void mouseReleased();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Fades back to rest when the pointer is no longer over the button though no leave came.
    void settleHover();
    void showFace(const QImage& image);

    QImage m_pic, m_picUp, m_picDown, m_face;
    QTimer m_timer;
    int m_level = 32;
    int m_step = 0;
    bool m_supported = true;
    bool m_enabled = true;
    bool m_hovering = false;
    bool m_pressed = false;
    bool m_pressAccepted = false;
    bool m_keyboardFocus = false;  // focus reached by Tab or Shift+Tab
    Qt::FocusPolicy m_enabledFocus = Qt::NoFocus;  // the focus policy while disabled, to restore
};
