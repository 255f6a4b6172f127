// Threads: only the main thread enters this file. AddKey/RemoveAllKeys run from handlers; the
// native event filter runs inside Qt's event loop on the same thread. No locks.

#include "ui/hotkeymanager.h"

#include "ui/portalshortcuts.h"
#include "ui/sessionplatform.h"

#include <xcb/xcb.h>
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QHash>
#include <QString>

#include <cstdlib>

namespace {

constexpr xcb_keysym_t kNumLockSym = 0xff7f;

// Identifiers of registered keys, shared by every manager of the process: the same key name
// gives the same identifier while anyone holds it (a program registering its own key again).
struct KeyIds {
    struct Entry {
        quint16 id;
        int references;
    };
    QHash<QString, Entry> byName;
    quint16 next = 1;

    quint16 add(const QString& name) {
        auto it = byName.find(name);
        if (it != byName.end()) {
            ++it->references;
            return it->id;
        }
        if (next == 0) return 0;  // all 65535 identifiers handed out
        const quint16 id = next;
        next = next == 0xFFFF ? 0 : next + 1;
        byName.insert(name, {id, 1});
        return id;
    }
    void remove(const QString& name) {
        auto it = byName.find(name);
        if (it != byName.end() && --it->references == 0) byName.erase(it);
    }
};

KeyIds& keyIds() {
    static KeyIds table;
    return table;
}

// Also the key's default id with the portal, which the desktop keeps the user's binding under.
QString keyName(quint32 shortcut) {
    return QStringLiteral("HotKeyManagerHotKey") + QString::number(shortcut);
}

// The X keysym for a shortcut's key code, 0 for keys we do not map.
xcb_keysym_t keysymFor(quint32 vk) {
    if (vk >= 'A' && vk <= 'Z') return 'a' + (vk - 'A');
    if (vk >= '0' && vk <= '9') return vk;
    if (vk >= 0x70 && vk <= 0x7B) return 0xffbe + (vk - 0x70);  // F1..F12
    if (vk == 0x20) return 0x20;                                // space
    return 0;
}

}  // namespace

struct HotKeyManager::Data : QAbstractNativeEventFilter {
    struct Key {
        quint32 shortcut;
        quint16 id;
        xcb_keycode_t keycode;  // 0 while the key is with the portal
        uint16_t modifiers;
        QString portalId;
        QString description;
    };

    HotKeyManager* owner = nullptr;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    uint16_t numLock = 0;
    QList<Key> keys;
    bool waylandSession = false;
    PortalShortcuts* portal = nullptr;  // in a Wayland session with a session bus
    bool bindQueued = false;

    bool usePortal() const {
        return portal && portal->state() != PortalShortcuts::State::Unavailable;
    }

    static uint16_t x11Modifiers(quint32 shortcut) {
        uint16_t modifiers = 0;
        if (shortcut & kAlt) modifiers |= XCB_MOD_MASK_1;
        if (shortcut & kCtrl) modifiers |= XCB_MOD_MASK_CONTROL;
        if (shortcut & kShift) modifiers |= XCB_MOD_MASK_SHIFT;
        if (shortcut & kSuper) modifiers |= XCB_MOD_MASK_4;
        return modifiers;
    }

    // Grabs shortcut's key on the root window; false when it cannot be had.
    bool grabKey(Key& key) {
        if (!connection) return false;
        const QList<xcb_keycode_t> codes = keycodesFor(keysymFor(key.shortcut & 0xFF));
        if (codes.isEmpty()) return false;
        const uint16_t modifiers = x11Modifiers(key.shortcut);
        if (!grab(codes.first(), modifiers)) return false;
        key.keycode = codes.first();
        key.modifiers = modifiers;
        return true;
    }

    // Binds every key added so far through the portal, once the current pass of the event
    // loop has added them all.
    void queueBind() {
        if (bindQueued) return;
        bindQueued = true;
        QMetaObject::invokeMethod(
            owner,
            [this] {
                if (!bindQueued) return;
                bindQueued = false;
                QList<PortalShortcuts::Shortcut> list;
                for (const Key& key : keys)
                    if (!key.keycode)
                        list.append({key.portalId, key.description, portalTrigger(key.shortcut)});
                if (!list.isEmpty() && usePortal()) portal->bind(list);
            },
            Qt::QueuedConnection);
    }

    // The portal is missing or refused: the keys it was to hold are grabbed instead, which
    // on Xwayland works while one of the program's windows has the focus.
    void portalFailed() {
        bindQueued = false;
        for (Key& key : keys)
            if (!key.keycode) grabKey(key);
    }

    void portalActivated(const QString& id) {
        for (const Key& key : keys)
            if (!key.keycode && key.portalId == id) {
                emit owner->hotKeyPressed(key.shortcut, key.id);
                break;
            }
    }

    void findConnection() {
        if (!qGuiApp) return;
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection()) return;
        connection = x11->connection();
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        if (!screens.rem) {
            connection = nullptr;
            return;
        }
        root = screens.data->root;
        numLock = numLockMask();
    }

    // All keycodes whose first keysyms include sym.
    QList<xcb_keycode_t> keycodesFor(xcb_keysym_t sym) const {
        QList<xcb_keycode_t> found;
        const xcb_setup_t* setup = xcb_get_setup(connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* reply = xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr);
        if (!reply) return found;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        const int perCode = reply->keysyms_per_keycode;
        for (int i = 0; i < count; ++i)
            for (int j = 0; j < perCode && j < 2; ++j)
                if (syms[i * perCode + j] == sym) {
                    found.append(xcb_keycode_t(setup->min_keycode + i));
                    break;
                }
        std::free(reply);
        return found;
    }

    uint16_t numLockMask() const {
        const QList<xcb_keycode_t> codes = keycodesFor(kNumLockSym);
        auto* reply = xcb_get_modifier_mapping_reply(connection,
                                                     xcb_get_modifier_mapping(connection), nullptr);
        if (!reply) return uint16_t(XCB_MOD_MASK_2);
        uint16_t mask = 0;
        const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply);
        const int perModifier = reply->keycodes_per_modifier;
        for (int m = 0; m < 8 && !mask; ++m)
            for (int k = 0; k < perModifier; ++k)
                if (map[m * perModifier + k] && codes.contains(map[m * perModifier + k])) {
                    mask = uint16_t(1u << m);
                    break;
                }
        std::free(reply);
        return mask ? mask : uint16_t(XCB_MOD_MASK_2);
    }

    QList<uint16_t> variants(uint16_t modifiers) const {
        return {modifiers, uint16_t(modifiers | XCB_MOD_MASK_LOCK), uint16_t(modifiers | numLock),
                uint16_t(modifiers | XCB_MOD_MASK_LOCK | numLock)};
    }

    // Grabs every variant; on any failure releases those already taken and returns false.
    bool grab(xcb_keycode_t keycode, uint16_t modifiers) {
        QList<uint16_t> taken;
        for (uint16_t mods : variants(modifiers)) {
            xcb_generic_error_t* error = xcb_request_check(
                connection, xcb_grab_key_checked(connection, 1, root, mods, keycode,
                                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            if (error) {
                std::free(error);
                for (uint16_t done : taken) xcb_ungrab_key(connection, keycode, root, done);
                xcb_flush(connection);
                return false;
            }
            taken.append(mods);
        }
        return true;
    }

    void ungrab(const Key& key) {
        for (uint16_t mods : variants(key.modifiers))
            xcb_ungrab_key(connection, key.keycode, root, mods);
        // Wait for the server to handle the release, so the key is free for others at once.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t" || !message) return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS) return false;
        auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
        if (press->root != root) return false;
        const uint16_t relevant =
            XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
        const uint16_t state = press->state & relevant;
        for (const Key& key : keys)
            if (key.keycode && key.keycode == press->detail && key.modifiers == state) {
                emit owner->hotKeyPressed(key.shortcut, key.id);
                break;
            }
        return false;  // other parts of the program may see the event as well
    }
};

HotKeyManager::HotKeyManager(QObject* parent) : QObject(parent), d(std::make_unique<Data>()) {
    d->owner = this;
    d->findConnection();
    if (d->connection && QCoreApplication::instance())
        QCoreApplication::instance()->installNativeEventFilter(d.get());
    d->waylandSession = isWaylandSession(SessionEnvironment::current());
    if (d->waylandSession && PortalShortcuts::busAvailable()) {
        d->portal = new PortalShortcuts(this);
        connect(d->portal, &PortalShortcuts::activated, this,
                [this](const QString& id) { d->portalActivated(id); });
        connect(d->portal, &PortalShortcuts::stateChanged, this,
                [this](PortalShortcuts::State state) {
                    if (state == PortalShortcuts::State::Unavailable) {
                        d->portalFailed();
                        emit reachChanged();
                    }
                });
    }
}

HotKeyManager::~HotKeyManager() {
    RemoveAllKeys();
    if (d->connection && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(d.get());
}

HotKeyManager::Reach HotKeyManager::reach() const {
    if (d->usePortal()) return Reach::Everywhere;
    if (!d->connection) return Reach::Nowhere;
    return d->waylandSession ? Reach::OwnWindows : Reach::Everywhere;
}

bool HotKeyManager::available() const {
    return reach() != Reach::Nowhere;
}

quint16 HotKeyManager::AddKey(quint32 shortcut, const QString& portalId,
                               const QString& description) {
    if (!available() || !keysymFor(shortcut & 0xFF)) return 0;
    const QString name = keyName(shortcut);
    Data::Key key{shortcut, 0, 0, 0, portalId.isEmpty() ? name : portalId, description};
    if (d->usePortal()) {
        if (portalTrigger(shortcut).isEmpty()) return 0;
    } else if (!d->connection || d->keycodesFor(keysymFor(shortcut & 0xFF)).isEmpty()) {
        return 0;
    }
    key.id = keyIds().add(name);
    if (!key.id) return 0;
    if (d->usePortal()) {
        d->keys.append(key);
        d->queueBind();
        return key.id;
    }
    if (!d->grabKey(key)) {
        keyIds().remove(name);
        return 0;
    }
    d->keys.append(key);
    return key.id;
}

void HotKeyManager::RemoveAllKeys() {
    bool portalKeys = false;
    while (!d->keys.isEmpty()) {
        const Data::Key key = d->keys.takeLast();
        if (key.keycode) {
            d->ungrab(key);
        } else {
            portalKeys = true;
        }
        keyIds().remove(keyName(key.shortcut));
    }
    d->bindQueued = false;
    if (portalKeys && d->portal) d->portal->close();
}
