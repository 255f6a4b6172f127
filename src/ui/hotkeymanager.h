#pragma once
// System-wide hot keys on X11: each key is grabbed on the root window through Qt's own xcb
// connection, also with NumLock and CapsLock held, and key presses are picked out of Qt's event
// stream by a native event filter. Without an X11 connection (offscreen, Wayland without
// XWayland) no key can be registered. Main thread only: the filter runs in Qt's event loop.

#include <QList>
#include <QObject>
#include <memory>

class THotKeyManager : public QObject {
    Q_OBJECT
public:
    // Shortcut values: the key's Windows-style virtual-key code in the low byte ('A'..'Z',
    // '0'..'9', F1..F12 as 0x70..0x7B) plus these modifiers.
    static constexpr quint32 kShift = 0x2000;
    static constexpr quint32 kCtrl = 0x4000;
    static constexpr quint32 kAlt = 0x8000;
    static constexpr quint32 kWin = 0x10000;

    explicit THotKeyManager(QObject* parent = nullptr);
    ~THotKeyManager() override;

    // Registers shortcut; returns its identifier (non-zero), or 0 when the key cannot be
    // registered (no X11, unknown key, or another client holds it).
    quint16 AddKey(quint32 shortcut);
    // Unregisters every key, the last registered first.
    void RemoveAllKeys();

    // True when an X11 connection is there to grab keys on.
    bool available() const;

signals:
    // A registered hot key was pressed (OnHotKeyPressed in the original form): hotKey is the
    // shortcut given to AddKey, index the identifier AddKey returned for it.
    void hotKeyPressed(quint32 hotKey, quint16 index);

private:
    struct Data;
    std::unique_ptr<Data> d;
};
