// Threads: only the main thread enters this file. AddKey/RemoveAllKeys run from handlers; the
// native event filter runs inside Qt's event loop on the same thread. No locks.

#include "ui/hotkeymanager.h"

#include <xcb/xcb.h>
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QHash>
#include <QString>

#include <cstdlib>

namespace {

constexpr xcb_keysym_t kNumLockSym = 0xff7f;

// Identifiers in the range of string atoms (0xC000..0xFFFF), shared by every manager of the
// process like the global atom table they stand in for: the same name gives the same
// identifier while anyone holds it.
struct AtomTable {
    struct Entry {
        quint16 id;
        int references;
    };
    QHash<QString, Entry> byName;
    quint16 next = 0xC000;

    quint16 add(const QString& name) {
        auto it = byName.find(name);
        if (it != byName.end()) {
            ++it->references;
            return it->id;
        }
        if (next == 0) return 0;  // all 16384 identifiers handed out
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

AtomTable& atoms() {
    static AtomTable table;
    return table;
}

QString atomName(quint32 shortcut) {
    return QStringLiteral("HotKeyManagerHotKey") + QString::number(shortcut);
}

// The X keysym for a Windows-style virtual-key code, 0 for keys we do not map.
xcb_keysym_t keysymFor(quint32 vk) {
    if (vk >= 'A' && vk <= 'Z') return 'a' + (vk - 'A');
    if (vk >= '0' && vk <= '9') return vk;
    if (vk >= 0x70 && vk <= 0x7B) return 0xffbe + (vk - 0x70);  // F1..F12
    if (vk == 0x20) return 0x20;                                // space
    return 0;
}

}  // namespace

struct THotKeyManager::Data : QAbstractNativeEventFilter {
    struct Key {
        quint32 shortcut;
        quint16 id;
        xcb_keycode_t keycode;
        uint16_t modifiers;
    };

    THotKeyManager* owner = nullptr;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    uint16_t numLock = 0;
    QList<Key> keys;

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
            if (key.keycode == press->detail && key.modifiers == state) {
                emit owner->hotKeyPressed(key.shortcut, key.id);
                break;
            }
        return false;  // other parts of the program may see the event as well
    }
};

THotKeyManager::THotKeyManager(QObject* parent) : QObject(parent), d(std::make_unique<Data>()) {
    d->owner = this;
    d->findConnection();
    if (d->connection && QCoreApplication::instance())
        QCoreApplication::instance()->installNativeEventFilter(d.get());
}

THotKeyManager::~THotKeyManager() {
    RemoveAllKeys();
    if (d->connection && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(d.get());
}

bool THotKeyManager::available() const {
    return d->connection != nullptr;
}

quint16 THotKeyManager::AddKey(quint32 shortcut) {
    if (!d->connection) return 0;
    const xcb_keysym_t sym = keysymFor(shortcut & 0xFF);
    if (!sym) return 0;
    uint16_t modifiers = 0;
    if (shortcut & kAlt) modifiers |= XCB_MOD_MASK_1;
    if (shortcut & kCtrl) modifiers |= XCB_MOD_MASK_CONTROL;
    if (shortcut & kShift) modifiers |= XCB_MOD_MASK_SHIFT;
    if (shortcut & kWin) modifiers |= XCB_MOD_MASK_4;
    const QList<xcb_keycode_t> codes = d->keycodesFor(sym);
    if (codes.isEmpty()) return 0;

    const QString name = atomName(shortcut);
    const quint16 id = atoms().add(name);
    if (!id) return 0;
    if (!d->grab(codes.first(), modifiers)) {
        atoms().remove(name);
        return 0;
    }
    d->keys.append({shortcut, id, codes.first(), modifiers});
    return id;
}

void THotKeyManager::RemoveAllKeys() {
    while (!d->keys.isEmpty()) {
        const Data::Key key = d->keys.takeLast();
        d->ungrab(key);
        atoms().remove(atomName(key.shortcut));
    }
}
