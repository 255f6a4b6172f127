#pragma once
// Global shortcuts through the XDG desktop portal (org.freedesktop.portal.GlobalShortcuts), the
// way a Wayland session offers system-wide keys: one session per binding, the shortcuts bound
// into it with a description and a preferred trigger each, and the desktop's Activated signal
// for the session. Every call is asynchronous; nothing here ever waits for the portal. Main
// thread only.

#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class PortalShortcuts : public QObject {
    Q_OBJECT
public:
    struct Shortcut {
        QString id;           // ours, unique in the session
        QString description;  // shown by the desktop
        QString trigger;      // preferred trigger in the shortcuts format, "CTRL+ALT+R"
    };

    enum class State {
        Closed,       // no session, none wanted
        Opening,      // a session is being created or its shortcuts bound
        Bound,        // the desktop took the shortcuts
        Unavailable,  // the bus has no such portal, or it refused
    };

    explicit PortalShortcuts(QObject* parent = nullptr);
    ~PortalShortcuts() override;

    // True when a session bus is there to ask.
    static bool busAvailable();

    // Opens a session and binds shortcuts into it. A session already open is closed first
    // (the portal binds once per session).
    void bind(const QList<Shortcut>& shortcuts);
    // Closes the session; one still being created is closed as soon as the portal has made it.
    void close();

    State state() const;

signals:
    // The desktop reports a press of the shortcut with this id, in the current session.
    void activated(const QString& id);
    void stateChanged(PortalShortcuts::State state);

private:
    struct Data;
    std::unique_ptr<Data> d;
};

// The object path of the Request for a call made with handle_token `token` by the connection
// with unique bus name `uniqueName` (":1.42" gives ".../request/1_42/TOKEN").
QString portalRequestPath(const QString& uniqueName, const QString& token);

// A shortcut value (the key's code in the low byte plus 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt,
// 0x10000 Super) as a trigger in the shortcuts format: 0xC052 gives
// "CTRL+ALT+R". Empty for a key without a name there.
QString portalTrigger(quint32 shortcut);
