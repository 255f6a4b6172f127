// Threads: main thread only. QtDBus delivers replies and signals through the event loop.
//
// Every portal call answers twice: at once with the path of a Request object, and later with
// that Request's Response signal carrying the result. The path is known in advance from our
// unique bus name and the handle_token we pass, so the Response is subscribed before the call
// is made and cannot be missed.

#include "ui/portalshortcuts.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>
#include <functional>

#include "common/logging.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

// One entry of BindShortcuts' a(sa{sv}).
struct ShortcutArg {
    QString id;
    QVariantMap properties;
};

}  // namespace

// The macro has to stand at global scope, so the unnamed namespace is closed before it and opened
// again after.
Q_DECLARE_METATYPE(ShortcutArg)

namespace {

// The order of the fields here is the order on the wire: the string first, then the map, as
// (sa{sv}) asks. QtDBus finds this operator through the registration in the constructor.
QDBusArgument& operator<<(QDBusArgument& out, const ShortcutArg& shortcut) {
    out.beginStructure();
    out << shortcut.id << shortcut.properties;
    out.endStructure();
    return out;
}

// Reads the fields in the order the writer puts them. Registering the type takes both directions,
// though this class only sends it.
const QDBusArgument& operator>>(const QDBusArgument& in, ShortcutArg& shortcut) {
    in.beginStructure();
    in >> shortcut.id >> shortcut.properties;
    in.endStructure();
    return in;
}

// Letters and digits have their ASCII codes; 0x70 to 0x7B count up from F1, so 0x74 gives 0x74 -
// 0x70 + 1 = 5, "F5". An empty result means the key has no name, and portalTrigger() then returns
// empty too.
QString keyName(quint32 vk) {
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return QString(QChar(char(vk)));
    if (vk >= 0x70 && vk <= 0x7B) return QStringLiteral("F") + QString::number(vk - 0x70 + 1);
    if (vk == 0x20) return QStringLiteral("space");
    return {};
}

// A session handle as the portal gives it: an object path, or a string in older versions.
QString handleOf(const QVariant& value) {
    // QVariant does not turn an object path into a string by itself, so that type is unwrapped
    // explicitly. A missing result is an invalid variant and ends as an empty string, which
    // created() treats as a failure.
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

}  // namespace

// An element of an object path may hold only letters, digits and underscores, hence the dropped
// colon and the replaced dots. The result must equal the portal's own path exactly, since the
// Response subscription matches on it.
QString portalRequestPath(const QString& uniqueName, const QString& token) {
    QString sender = uniqueName;
    if (sender.startsWith(QLatin1Char(':'))) sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

QString portalTrigger(quint32 shortcut) {
    const QString key = keyName(shortcut & 0xFF);
    // 0x1E0FF is the key byte plus the four modifier flags. A value with a bit outside it is
    // refused whole, not trimmed to the known part. The modifiers come out in a fixed order:
    // 0x6074 gives "CTRL+SHIFT+F5".
    if (key.isEmpty() || (shortcut & ~quint32(0x1E0FF))) return {};
    QString trigger;
    if (shortcut & 0x4000) trigger += QStringLiteral("CTRL+");
    if (shortcut & 0x8000) trigger += QStringLiteral("ALT+");
    if (shortcut & 0x2000) trigger += QStringLiteral("SHIFT+");
    if (shortcut & 0x10000) trigger += QStringLiteral("LOGO+");
    return trigger + key;
}

namespace portaldetail {

// Receives the portal's signals; its slots carry QtDBus types, which stay inside this file.
class Link : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The slots call these without a check, so all three must be set before the first
    // subscription; the PortalShortcuts constructor does so.
    std::function<void(uint, const QVariantMap&)> onCreated;
    std::function<void(uint, const QVariantMap&)> onBound;
    std::function<void(const QString&, const QString&)> onActivated;

public slots:
    void createResponse(uint response, const QVariantMap& results) { onCreated(response, results); }
    void bindResponse(uint response, const QVariantMap& results) { onBound(response, results); }
    // Activated(o session_handle, s shortcut_id, t timestamp, a{sv} options)
    void activated(const QDBusMessage& message) {
        const QList<QVariant> args = message.arguments();
        // Both arguments are indexed below, so a shorter message is dropped. The timestamp and
        // options are not used.
        if (args.size() < 2) return;
        onActivated(args[0].value<QDBusObjectPath>().path(), args[1].toString());
    }
};

}  // namespace portaldetail

// Runs the chain createSession(), created(), bindShortcuts(), bound(), where each Response starts
// the next step. A request path is non-empty just while its Response is awaited, and clearing or
// replacing it is how a call is given up.
struct PortalShortcuts::Data {
    PortalShortcuts* owner = nullptr;
    QDBusConnection bus = QDBusConnection::sessionBus();
    portaldetail::Link* link = nullptr;
    State state = State::Closed;
    QList<Shortcut> shortcuts;
    bool wanted = false;    // a binding is asked for
    QString session;        // the open session's handle
    QString createRequest;  // Request path of a CreateSession still unanswered
    QString bindRequest;    // Request path of a BindShortcuts still unanswered
    // Counts up for the object's whole life and is never reset, so a late answer to an abandoned
    // Request cannot match the path of a newer one.
    int tokens = 0;

    // The state is stored before the signal goes out, so a receiver that asks state() gets the new
    // value. Setting the same state again emits nothing.
    void setState(State next) {
        if (state == next) return;
        state = next;
        emit owner->stateChanged(next);
    }

    QString token() { return QStringLiteral("kestrova%1").arg(++tokens); }

    // Matches service, path and signal together, so only this one Request's answer reaches the
    // slot. unsubscribe() has to be given the same path and slot to undo it.
    bool subscribe(const QString& path, const char* slot) {
        return bus.connect(kService, path, kRequest, QStringLiteral("Response"), link, slot);
    }
    void unsubscribe(const QString& path, const char* slot) {
        bus.disconnect(kService, path, kRequest, QStringLiteral("Response"), link, slot);
    }

    // what: the step that failed and why, for the log.
    void fail(const QString& what) {
        qCWarning(lcPortal, "Global shortcuts through the desktop portal: %s",
                  qUtf8Printable(what));
        // The paths are needed to unsubscribe, so they are cleared only afterwards. Once they are
        // empty, a reply still on its way in send() is ignored.
        if (!createRequest.isEmpty())
            unsubscribe(createRequest, SLOT(createResponse(uint, QVariantMap)));
        if (!bindRequest.isEmpty()) unsubscribe(bindRequest, SLOT(bindResponse(uint, QVariantMap)));
        createRequest.clear();
        bindRequest.clear();
        closeSession();
        // Comes last so that a receiver of stateChanged() that calls bind() at once finds no old
        // request or session in the way.
        setState(State::Unavailable);
    }

    // Does not wait for or look at the portal's answer. With the handle cleared, a late Activated
    // from the old session no longer matches. The state is left to the caller.
    void closeSession() {
        if (session.isEmpty()) return;
        bus.asyncCall(
            QDBusMessage::createMethodCall(kService, session, kSession, QStringLiteral("Close")));
        session.clear();
    }

    // Sends call; on a D-Bus error the portal is taken as missing. A Request path other than
    // the expected one (portals before the handle_token scheme) is subscribed instead.
    void send(const QDBusMessage& call, QString* request, const char* slot) {
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), link);
        const QString expected = *request;
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, link,
                         [this, watcher, request, expected, slot, call] {
                             watcher->deleteLater();
                             // The path captured at sending shows whether this call still counts.
                             // It differs when the Response came first and cleared it, or when a
                             // newer request has taken its place.
                             if (*request != expected) return;  // given up meanwhile
                             QDBusPendingReply<QDBusObjectPath> reply = *watcher;
                             if (reply.isError()) {
                                 fail(call.member() + QStringLiteral(" failed: ") +
                                      reply.error().name() + QStringLiteral(": ") +
                                      reply.error().message());
                                 return;
                             }
                             const QString actual = reply.value().path();
                             if (!actual.isEmpty() && actual != expected) {
                                 // Otherwise the Response would arrive on a path nobody listens
                                 // to. The stored path changes too, because created() and bound()
                                 // unsubscribe by it.
                                 unsubscribe(expected, slot);
                                 subscribe(actual, slot);
                                 *request = actual;
                             }
                         });
    }

    // Uses two tokens: the first names the Request and thus its path, the second names the session
    // itself. On a fresh object these are numbers 1 and 2, and the binding that follows takes 3.
    void createSession() {
        const QString handleToken = token();
        createRequest = portalRequestPath(bus.baseService(), handleToken);
        const char* slot = SLOT(createResponse(uint, QVariantMap));
        subscribe(createRequest, slot);
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                           QStringLiteral("CreateSession"));
        call << QVariantMap{{QStringLiteral("handle_token"), handleToken},
                            {QStringLiteral("session_handle_token"), token()}};
        setState(State::Opening);
        send(call, &createRequest, slot);
    }

    // A Request answers once, so its subscription is dropped first, while the path is still known.
    void created(uint response, const QVariantMap& results) {
        unsubscribe(createRequest, SLOT(createResponse(uint, QVariantMap)));
        createRequest.clear();
        if (response != 0) {
            // A refusal matters only while a binding is wanted; after close() there is nothing to
            // report and no session to close.
            if (wanted) fail(QStringLiteral("CreateSession answered response %1").arg(response));
            return;
        }
        session = handleOf(results.value(QStringLiteral("session_handle")));
        // close() was called while the session was being made. The handle had to be stored first,
        // since closeSession() works from it.
        if (!wanted) {
            closeSession();
            return;
        }
        if (session.isEmpty()) {
            fail(QStringLiteral("CreateSession answered no session handle"));
            return;
        }
        bindShortcuts();
    }

    // Reads the list as it is now, so a bind() made while the session was being created gets its
    // newer shortcuts bound here.
    void bindShortcuts() {
        const QString handleToken = token();
        bindRequest = portalRequestPath(bus.baseService(), handleToken);
        const char* slot = SLOT(bindResponse(uint, QVariantMap));
        subscribe(bindRequest, slot);
        QList<ShortcutArg> list;
        for (const Shortcut& shortcut : shortcuts) {
            QVariantMap properties{{QStringLiteral("description"), shortcut.description}};
            // Without a trigger, as when portalTrigger() knows no name for the key, the shortcut
            // is still bound but suggests no keys to the desktop.
            if (!shortcut.trigger.isEmpty())
                properties.insert(QStringLiteral("preferred_trigger"), shortcut.trigger);
            list.append({shortcut.id, properties});
        }
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                           QStringLiteral("BindShortcuts"));
        // The order follows the portal's signature: session, shortcuts, parent window, options.
        // The session must travel as an object path, not as a plain string.
        call << QVariant::fromValue(QDBusObjectPath(session)) << QVariant::fromValue(list)
             << QString() << QVariantMap{{QStringLiteral("handle_token"), handleToken}};
        send(call, &bindRequest, slot);
    }

    void bound(uint response) {
        unsubscribe(bindRequest, SLOT(bindResponse(uint, QVariantMap)));
        bindRequest.clear();
        // Zero means success. Any other answer goes through fail(), which also closes the session
        // that was opened for this binding.
        if (response != 0) {
            fail(QStringLiteral("BindShortcuts answered response %1").arg(response));
            return;
        }
        setState(State::Bound);
    }
};

PortalShortcuts::PortalShortcuts(QObject* parent) : QObject(parent), d(std::make_unique<Data>()) {
    // QtDBus can marshal the list only once both the entry and the list type are registered, so
    // this precedes any bind().
    qDBusRegisterMetaType<ShortcutArg>();
    qDBusRegisterMetaType<QList<ShortcutArg>>();
    d->owner = this;
    d->link = new portaldetail::Link(this);
    d->link->onCreated = [this](uint response, const QVariantMap& results) {
        d->created(response, results);
    };
    d->link->onBound = [this](uint response, const QVariantMap&) { d->bound(response); };
    d->link->onActivated = [this](const QString& session, const QString& id) {
        // The subscription covers the portal object and lasts as long as this object, so presses
        // are filtered here: a signal from a replaced session, or one that comes before the
        // binding is confirmed, is dropped.
        if (d->state == State::Bound && session == d->session) emit activated(id);
    };
    if (d->bus.isConnected())
        d->bus.connect(kService, kPath, kInterface, QStringLiteral("Activated"),
                       QStringLiteral("osta{sv}"), d->link, SLOT(activated(QDBusMessage)));
}

PortalShortcuts::~PortalShortcuts() {
    // Runs while d and the link still exist, so an open session is told to close.
    close();
}

bool PortalShortcuts::busAvailable() {
    // Asked without an address, the bus library would start a bus of its own for the display
    // (autolaunch), which nobody's portal listens on.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
        (runtime.isEmpty() || !QFileInfo(QFile::decodeName(runtime) + "/bus").exists()))
        return false;
    // Reached only with a bus address set or a bus socket in the runtime directory. Constructing a
    // PortalShortcuts also connects to the session bus, through Data::bus, so this check belongs
    // before it.
    return QDBusConnection::sessionBus().isConnected();
}

void PortalShortcuts::bind(const QList<Shortcut>& shortcuts) {
    d->shortcuts = shortcuts;
    d->wanted = true;
    if (!d->bus.isConnected()) {
        d->setState(State::Unavailable);
        return;
    }
    // A binding still unanswered belongs to the session about to be closed. Left subscribed, its
    // answer would be taken for the new binding's.
    if (!d->bindRequest.isEmpty()) {
        d->unsubscribe(d->bindRequest, SLOT(bindResponse(uint, QVariantMap)));
        d->bindRequest.clear();
    }
    d->closeSession();
    d->setState(State::Opening);
    // A session still being made binds the new list once it exists.
    if (d->createRequest.isEmpty()) d->createSession();
}

// An unanswered CreateSession stays subscribed on purpose: created() needs its handle to close the
// session, and a bind() made before then reuses it.
void PortalShortcuts::close() {
    d->wanted = false;
    if (!d->bindRequest.isEmpty()) {
        d->unsubscribe(d->bindRequest, SLOT(bindResponse(uint, QVariantMap)));
        d->bindRequest.clear();
    }
    d->closeSession();
    // Unavailable is kept, so the failure stays visible after closing until the next bind().
    if (d->state != State::Unavailable) d->setState(State::Closed);
}

PortalShortcuts::State PortalShortcuts::state() const {
    return d->state;
}

#include "portalshortcuts.moc"
