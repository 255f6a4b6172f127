// The real program in Wayland sessions: on Xwayland under a real compositor (weston) with its
// hot keys through the real desktop-portal frontend, forced onto native Wayland, and the
// "Disable HotKeys" box against the portal (on scripts/test's Xvfb, where the dialog can take
// keys: weston's headless Xwayland has no seat to focus a window with, and must get no pointer
// events at all).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSet>
#include <QSignalSpy>
#include <QThread>
#include <functional>

#include "programrun.h"
#include "settings/configfile.h"
#include "testservers.h"
#include "ui/artwork.h"
#include "ui/hotkeymanager.h"
#include "ui/hotkeytable.h"
#include "waylandsession.h"

namespace {

const QStringList kTriggers{"CTRL+ALT+R", "CTRL+ALT+U", "CTRL+ALT+S", "CTRL+ALT+O",
                            "CTRL+ALT+H", "CTRL+ALT+F", "CTRL+ALT+P"};

#define REQUIRE_TOOLS(missing)                                 \
    do {                                                       \
        const QString why = (missing);                         \
        if (!why.isEmpty()) GTEST_SKIP() << why.toStdString(); \
    } while (0)

// DISPLAY of this process (for xdotool and xwininfo) for one test.
class DisplayFor {
public:
    explicit DisplayFor(const QString& display) : saved_(qgetenv("DISPLAY")) {
        qputenv("DISPLAY", display.toLocal8Bit());
    }
    ~DisplayFor() { qputenv("DISPLAY", saved_); }

private:
    QByteArray saved_;
};

// The backend's log lines that start with word.
QStringList linesOf(const QStringList& log, const QString& word) {
    QStringList found;
    for (const QString& line : log)
        if (line.startsWith(word + ' ')) found.append(line);
    return found;
}

// "bind SESSION id|description|trigger ..." split into its entries.
struct Bound {
    QString session;
    QStringList ids, descriptions, triggers;
};
Bound parseBind(const QString& line) {
    Bound bound;
    const QStringList words = line.split(' ');
    if (words.size() > 1) bound.session = words[1];
    for (int i = 2; i < words.size(); ++i) {
        const QStringList parts = words[i].split('|');
        if (parts.size() != 3) continue;
        bound.ids.append(parts[0]);
        bound.descriptions.append(parts[1]);
        bound.triggers.append(parts[2]);
    }
    return bound;
}

QStringList recordings(const ProgramRun& run) {
    return QDir(run.destinationDir()).entryList({"*.wav"}, QDir::Files, QDir::Name);
}

bool waitFor(const std::function<bool()>& done, int timeoutMs = 15000) {
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (done()) return true;
        QThread::msleep(50);
    }
    return done();
}

// A WAV file whose header counts exactly the bytes that follow it.
bool wavComplete(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray wav = file.readAll();
    if (wav.size() < 44) return false;
    const auto le32 = [&](int at) {
        return quint32(quint8(wav[at])) | quint32(quint8(wav[at + 1])) << 8 |
               quint32(quint8(wav[at + 2])) << 16 | quint32(quint8(wav[at + 3])) << 24;
    };
    return le32(4) == quint32(wav.size() - 8) && le32(40) == quint32(wav.size() - 44);
}

void expectSevenBound(const Bound& bound) {
    EXPECT_EQ(bound.triggers, kTriggers);
    EXPECT_EQ(QSet<QString>(bound.ids.begin(), bound.ids.end()).size(), 7) << "ids not unique";
    for (const QString& description : bound.descriptions) EXPECT_FALSE(description.isEmpty());
}

class WaylandProgram : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_TEST_SERVERS(); }
    ProgramRun run;
};

TEST_F(WaylandProgram, RunsShapedOnXwaylandAndThePortalKeysRecordAndStop) {
    REQUIRE_TOOLS(waylandToolsMissing());
    REQUIRE_TOOLS(portalToolsMissing());
    PrivateWeston weston;
    ASSERT_TRUE(weston.error().isEmpty()) << weston.error().toStdString();
    PortalBus portal(true);
    ASSERT_TRUE(portal.error().isEmpty()) << portal.error().toStdString();
    const Config settings = run.recordingFromLine(2, false);  // WAV, automatic names
    ASSERT_GE(settings.cardIndex, 0) << "no source \"line\"";
    run.writeSettings(settings);
    // A Wayland session as a desktop sets it up; the program chooses its platform itself.
    run.setEnvironment("WAYLAND_DISPLAY", weston.waylandDisplay());
    run.setEnvironment("DISPLAY", weston.x11Display());
    run.setEnvironment("DBUS_SESSION_BUS_ADDRESS", portal.address());
    DisplayFor display(weston.x11Display());
    run.start();

    // The window is an X11 window of weston's Xwayland, with the picture's outline as its
    // shape (one column narrower than the window).
    const QRect window = run.waitForWindow();
    ASSERT_FALSE(window.isNull()) << "no window on Xwayland";
    EXPECT_EQ(window.size(), QSize(352, 228));
    std::string shape;
    testservers::run("xwininfo -shape -id " + run.windowId(), &shape);
    EXPECT_NE(shape.find("Window shape extents:  351x228"), std::string::npos) << shape;

    // One session, the seven keys bound into it with their triggers and descriptions.
    ASSERT_TRUE(portal.waitForLog([](const QStringList& log) {
        return !linesOf(log, "bind").isEmpty();
    })) << portal.log().join('\n').toStdString();
    ASSERT_EQ(linesOf(portal.log(), "create").size(), 1);
    const Bound bound = parseBind(linesOf(portal.log(), "bind").constFirst());
    expectSevenBound(bound);
    EXPECT_TRUE(linesOf(portal.log(), "create").constFirst().endsWith(bound.session));

    // Ctrl+Alt+R records. Ctrl+Alt+S stops: only then does another Ctrl+Alt+R start a second
    // file (while a recording runs the Record key is ignored).
    LiveLine silence(0);
    const QString record = portal.press("CTRL+ALT+R");
    ASSERT_FALSE(record.isEmpty());
    ASSERT_TRUE(waitFor([&] { return recordings(run).size() == 1; }))
        << "Ctrl+Alt+R did not record";
    ASSERT_FALSE(portal.press("CTRL+ALT+S").isEmpty());
    ASSERT_TRUE(waitFor([&] {
        portal.press("CTRL+ALT+R");
        return recordings(run).size() == 2;
    })) << "Ctrl+Alt+S did not stop the recording";
    ASSERT_FALSE(portal.press("CTRL+ALT+S").isEmpty());
    const QStringList files = recordings(run);
    ASSERT_TRUE(waitFor([&] { return wavComplete(run.destinationDir() + "/" + files[0]); }))
        << "the first recording was not finished";

    run.process().terminate();
    ASSERT_TRUE(run.waitForExit());
    EXPECT_EQ(run.process().exitCode(), 0);
    EXPECT_EQ(recordings(run).size(), 2);
    for (const QString& file : recordings(run))
        EXPECT_TRUE(wavComplete(run.destinationDir() + "/" + file)) << file.toStdString();
}

// Where patch lies in picture, exactly, or (-1, -1).
QPoint find(const QImage& picture, const QImage& patch) {
    for (int y = 0; y + patch.height() <= picture.height(); ++y)
        for (int x = 0; x + patch.width() <= picture.width(); ++x) {
            bool same = true;
            for (int py = 0; same && py < patch.height(); ++py)
                for (int px = 0; same && px < patch.width(); ++px)
                    same = (picture.pixel(x + px, y + py) & 0xFFFFFF) ==
                           (patch.pixel(px, py) & 0xFFFFFF);
            if (same) return {x, y};
        }
    return {-1, -1};
}

TEST_F(WaylandProgram, NativeWaylandRunsEndsOnSigtermAndKeepsTheStoredPosition) {
    REQUIRE_TOOLS(waylandToolsMissing());
    PrivateWeston weston(true);
    ASSERT_TRUE(weston.error().isEmpty()) << weston.error().toStdString();
    Config settings = run.defaults();
    settings.positionX = 123;
    settings.positionY = 45;
    run.writeSettings(settings);
    run.setEnvironment("QT_QPA_PLATFORM", "wayland");
    run.setEnvironment("WAYLAND_DISPLAY", weston.waylandDisplay());
    run.setEnvironment("DISPLAY", weston.x11Display());
    // No session bus: no portal, so no hot keys at all.
    run.setEnvironment("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + run.runtimeDir() + "/no-bus");
    const QString errors = run.runtimeDir() + "/../stderr.txt";
    run.setErrorFile(errors);
    DisplayFor display(weston.x11Display());
    run.start();

    const auto errorText = [&errors] {
        QFile file(errors);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    };
    // Once the first has claimed the session (its socket is there), a second start is
    // answered by the first when its event loop runs, its window shown.
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(run.runtimeDir() + "/Kestrova"); }))
        << "the program never claimed its session; it said: " << errorText();
    auto second = run.launch();
    ASSERT_TRUE(second->waitForFinished(20000))
        << "the first instance never answered; it said: " << errorText();
    EXPECT_EQ(second->exitCode(), 0);
    ASSERT_EQ(run.process().state(), QProcess::Running) << "the program ended";
    EXPECT_EQ(run.visibleWindowCount(), 0) << "the window went to Xwayland, not Wayland";

    // On the compositor's screen: the picture (its title strip, found exactly), and nowhere
    // the colour that marks what lies outside its outline: that part is transparent.
    const QImage picture = Artwork::background().convertToFormat(QImage::Format_RGB32);
    const QImage strip = picture.copy(20, 8, 80, 14);
    QImage screen;
    QPoint at(-1, -1);
    ASSERT_TRUE(waitFor([&] {
        screen = weston.screenshot();
        at = find(screen, strip);
        return at.x() >= 0;
    })) << "the window is not on the screen";
    const QRgb key = picture.pixel(1, 0) & 0xFFFFFF;
    int keyed = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) keyed += (screen.pixel(x, y) & 0xFFFFFF) == key;
    EXPECT_EQ(keyed, 0) << "the colour key shows around the window";

    run.process().terminate();
    ASSERT_TRUE(run.waitForExit());
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process().exitCode(), 0);
    Config saved;
    ASSERT_TRUE(configFromXml(run.settingsText(), saved));
    EXPECT_EQ(saved.positionX, 123);
    EXPECT_EQ(saved.positionY, 45);

    // A warning or two may come (a second start asks for the window to be raised, which
    // Wayland does not allow); a message said again and again is a fault.
    QFile file(errors);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines)
        EXPECT_LE(lines.count(line), 2) << "said again and again: " << line.toStdString();
    EXPECT_LT(lines.size(), 10) << lines.join('\n').toStdString();
}

// Keys to a window of scripts/test's Xvfb, which gets the input focus first.
void keysTo(const std::string& window, const std::string& keys) {
    testservers::run("xdotool windowfocus --sync " + window + " key --delay 120 " + keys);
}

std::string waitForWindowTitled(const char* title) {
    std::string id;
    waitFor([&] {
        testservers::run(std::string("xdotool search --onlyvisible --name '^") + title +
                             "$' 2>/dev/null | head -1",
                         &id);
        return !id.empty();
    });
    while (!id.empty() && id.back() == '\n') id.pop_back();
    return id;
}

TEST_F(WaylandProgram, DisableHotKeysClosesThePortalSessionAndClearingItBindsAgain) {
    REQUIRE_TOOLS(portalToolsMissing());
    PortalBus portal(true);
    ASSERT_TRUE(portal.error().isEmpty()) << portal.error().toStdString();
    run.writeSettings(run.defaults());
    // A Wayland session by its type; the display is scripts/test's Xvfb, where keys reach the
    // settings dialog.
    run.setEnvironment("XDG_SESSION_TYPE", "wayland");
    run.setEnvironment("WAYLAND_DISPLAY", run.runtimeDir() + "/no-compositor");
    run.setEnvironment("DBUS_SESSION_BUS_ADDRESS", portal.address());
    run.start();
    ASSERT_FALSE(run.waitForWindow().isNull());
    ASSERT_TRUE(
        portal.waitForLog([](const QStringList& log) { return !linesOf(log, "bind").isEmpty(); }));
    const QString first = parseBind(linesOf(portal.log(), "bind").constFirst()).session;

    // Through the portal's Ctrl+Alt+O, the settings dialog; its General page comes first.
    ASSERT_EQ(portal.press("CTRL+ALT+O"), "options");
    const std::string dialog = waitForWindowTitled("Settings");
    ASSERT_FALSE(dialog.empty()) << "Ctrl+Alt+O showed no settings dialog";
    keysTo(dialog, "Home alt+h");
    ASSERT_TRUE(portal.waitForLog([&](const QStringList& log) {
        return linesOf(log, "close").contains("close " + first);
    })) << "ticking \"Disable HotKeys\" left the session open: "
        << portal.log().join('\n').toStdString();
    EXPECT_TRUE(portal.press("CTRL+ALT+R").isEmpty()) << "a key still bound";

    keysTo(dialog, "alt+h");
    ASSERT_TRUE(portal.waitForLog([](const QStringList& log) {
        return linesOf(log, "bind").size() == 2;
    })) << "clearing \"Disable HotKeys\" bound nothing";
    const Bound again = parseBind(linesOf(portal.log(), "bind").constLast());
    EXPECT_NE(again.session, first);
    expectSevenBound(again);
    EXPECT_EQ(linesOf(portal.log(), "create").size(), 2);

    keysTo(dialog, "alt+c");
    run.process().terminate();
    ASSERT_TRUE(run.waitForExit());
    Config saved;
    ASSERT_TRUE(configFromXml(run.settingsText(), saved));
    EXPECT_FALSE(saved.hotkeysDisabled);
}

// In-process: the hot-key manager of a Wayland session whose portal has no global shortcuts
// (the frontend runs without such a backend, as on wlroots desktops). This process is
// offscreen, so there is no X11 to fall back on either.
TEST(WaylandHotKeys, WithoutThePortalsShortcutsTheKeysReachNowhereAndSaySo) {
    REQUIRE_TOOLS(portalToolsMissing());
    PortalBus portal(false);
    ASSERT_TRUE(portal.error().isEmpty()) << portal.error().toStdString();
    qputenv("WAYLAND_DISPLAY", "wayland-kestrova-test");
    qputenv("DBUS_SESSION_BUS_ADDRESS", portal.address().toLocal8Bit());
    HotKeyManager manager;
    qunsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(manager.reach(), HotKeyManager::Reach::Everywhere) << "the portal is tried first";
    QSignalSpy reachChanged(&manager, &HotKeyManager::reachChanged);
    QSignalSpy pressed(&manager, &HotKeyManager::hotKeyPressed);
    for (const HotKeyEntry& entry : kHotKeyTable)
        EXPECT_NE(manager.AddKey(entry.shortcut, entry.portalId, entry.description), 0);
    ASSERT_TRUE(reachChanged.wait(15000)) << "no answer from the portal";
    EXPECT_EQ(manager.reach(), HotKeyManager::Reach::Nowhere);
    EXPECT_FALSE(manager.available());
    EXPECT_EQ(manager.AddKey(kHotKeyTable[0].shortcut), 0) << "nothing to register with";
    manager.RemoveAllKeys();
    EXPECT_EQ(pressed.count(), 0);
}

}  // namespace

int main(int argc, char** argv) {
    // Offscreen for the in-process hot-key manager; the program itself uses its display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
