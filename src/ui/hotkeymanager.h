#pragma once
// System-wide hot keys. In an X11 session each key is grabbed on the root window through Qt's
// own xcb connection, also with NumLock and CapsLock held, and key presses are picked out of
// Qt's event stream by a native event filter. In a Wayland session the keys are bound through
// the desktop portal when the session bus has one (Xwayland sees keys only while one of its
// own windows has the focus); when the portal turns out to be missing, the keys fall back to
// those grabs. Without either (offscreen, native Wayland without the portal) no key can be
// registered. Main thread only: the filter and the portal's answers run in Qt's event loop.

#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class HotKeyManager : public QObject {
    Q_OBJECT
public:
    // Shortcut values, as kvr.xml stores them: the key's code in the low byte ('A'..'Z',
    // '0'..'9', space 0x20, F1..F12 as 0x70..0x7B) plus these modifiers.
    static constexpr quint32 kShift = 0x2000;
    static constexpr quint32 kCtrl = 0x4000;
    static constexpr quint32 kAlt = 0x8000;
    static constexpr quint32 kSuper = 0x10000;  // the Super ("logo") key

    explicit HotKeyManager(QObject* parent = nullptr);
    ~HotKeyManager() override;

    // Where registered keys can be pressed.
    enum class Reach {
        Everywhere,  // X11 session grabs, or the desktop portal (as long as it has not failed)
        OwnWindows,  // grabs on Xwayland: only while a window of this program has the keyboard
        Nowhere,     // no way to register a key
    };

    // Registers shortcut; returns its identifier (non-zero), or 0 when the key cannot be
    // registered (no X11, unknown key, or another client holds it). Through the portal the
    // key is bound asynchronously, together with those added in the same pass of the event
    // loop, under portalId (default: one made from the shortcut) with the description the
    // desktop shows for it.
    quint16 AddKey(quint32 shortcut, const QString& portalId = {}, const QString& description = {});
    // Unregisters every key, the last registered first.
    void RemoveAllKeys();

    // True when keys can be registered at all (reach() is not Nowhere).
    bool available() const;
    Reach reach() const;

signals:
    // A registered hot key was pressed: hotKey is the shortcut given to AddKey, index the
    // identifier AddKey returned for it.
    void hotKeyPressed(quint32 hotKey, quint16 index);
    // reach() has changed (the portal answered or failed).
    void reachChanged();

private:
    struct Data;
    std::unique_ptr<Data> d;
};
