// The real program as a screen reader and a keyboard user meet it: a private session bus with
// its own accessibility bus (at-spi-bus-launcher), the program with accessibility always on,
// and a real AT-SPI client (pyatspi, atspiclient.py) that reads the window and acts on it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>

#include "programrun.h"
#include "testservers.h"

namespace {

// The ids of pid's descendants, deepest first.
std::vector<qint64> descendants(qint64 pid) {
    std::vector<qint64> found;
    std::string out;
    testservers::run("pgrep -P " + std::to_string(pid) + " 2>/dev/null", &out);
    std::istringstream lines(out);
    qint64 child = 0;
    while (lines >> child) {
        for (qint64 deeper : descendants(child)) found.push_back(deeper);
        found.push_back(child);
    }
    return found;
}

// A session bus of the test's own and an accessibility bus on it. Every process it started
// (and those they started: the accessibility bus's daemon and registry) is ended by its id.
class AccessBus {
public:
    explicit AccessBus(const QString& folder) : folder_(folder) {}
    ~AccessBus() { stop(); }

    bool start() {
        session_.setProgram(QStringLiteral("dbus-daemon"));
        session_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--print-address=1"),
                               QStringLiteral("--address=unix:path=") + folder_ +
                                   QStringLiteral("/session-bus")});
        session_.start();
        if (!session_.waitForStarted(5000)) return false;
        for (int waited = 0; address_.isEmpty() && waited < 10000; waited += 50) {
            session_.waitForReadyRead(50);
            address_ = QString::fromUtf8(session_.readAllStandardOutput()).trimmed();
        }
        if (address_.isEmpty()) return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        // Without the display it leaves no mark on the root window that other tests share.
        env.remove(QStringLiteral("DISPLAY"));
        launcher_.setProcessEnvironment(env);
        launcher_.setProgram(QStringLiteral("/usr/libexec/at-spi-bus-launcher"));
        launcher_.setArguments({QStringLiteral("--launch-immediately")});
        launcher_.start();
        return launcher_.waitForStarted(5000);
    }

    void stop() {
        for (QProcess* process : {&launcher_, &session_}) {
            if (process->state() == QProcess::NotRunning) continue;
            for (qint64 pid : descendants(process->processId())) ::kill(pid_t(pid), SIGTERM);
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    QString address() const { return address_; }

private:
    QString folder_;
    QProcess session_;
    QProcess launcher_;
    QString address_;
};

class ProgramAccess : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TEST_SERVERS();
        bus = std::make_unique<AccessBus>(run.runtimeDir());
        QDir().mkpath(run.runtimeDir());
        ASSERT_TRUE(bus->start()) << "no private session and accessibility bus";
        Config config = run.recordingFromLine(2, false);
        ASSERT_GE(config.cardIndex, 0);
        config.askOnExit = false;
        run.writeSettings(config);
        run.setEnvironment("DBUS_SESSION_BUS_ADDRESS", bus->address());
        run.setEnvironment("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        run.start();
        window = run.waitForWindow();
        ASSERT_FALSE(window.isNull()) << "no window appeared";
        ASSERT_FALSE(dump().isEmpty()) << "the AT-SPI client does not see the window";
    }
    void TearDown() override {
        if (!window.isNull() && run.process().state() == QProcess::Running) {
            ProgramRun::click(window.topLeft() + QPoint(301 + 10, 6 + 10));  // the exit button
            run.waitForExit();
        }
        bus.reset();
        // The knob turned here is the line's level on the shared server: the tests after this
        // one record from the line at its full level.
        testservers::run("pactl set-source-volume line 100%; pactl set-source-mute line 0");
    }

    // Runs the client with arguments; its standard output.
    std::string client(const std::string& arguments, int* status = nullptr) const {
        std::string out;
        // Without DISPLAY the client finds the accessibility bus through the session bus only,
        // never through a mark another run may have left on the shared display.
        const int code = testservers::run("KESTROVA_DISPLAY=\"$DISPLAY\" env -u DISPLAY "
                                          "DBUS_SESSION_BUS_ADDRESS='" +
                                              bus->address().toStdString() + "' /usr/bin/python3 '" +
                                              KESTROVA_ATSPI_CLIENT + "' " + arguments,
                                          &out);
        if (status) *status = code;
        return out;
    }
    // The window's objects as the client reads them (the main window's, or title's).
    QJsonArray dump(const std::string& title = "Kestrova") const {
        return QJsonDocument::fromJson(QByteArray::fromStdString(client("dump '" + title + "'")))
            .array();
    }
    static QJsonObject find(const QJsonArray& all, const QString& role, const QString& name) {
        for (const QJsonValue& each : all) {
            const QJsonObject object = each.toObject();
            if (object["role"].toString() == role && object["name"].toString() == name)
                return object;
        }
        return {};
    }
    static QJsonObject withDescription(const QJsonArray& all, const QString& description) {
        for (const QJsonValue& each : all) {
            if (each.toObject()["description"].toString() == description) return each.toObject();
        }
        return {};
    }
    static bool has(const QJsonObject& object, const char* state) {
        return object["states"].toArray().contains(QString::fromLatin1(state));
    }
    QString status() const { return withDescription(dump(), "Status")["name"].toString(); }
    bool waitForStatus(const QString& wanted) const {
        for (int waited = 0; waited < 20000; waited += 200) {
            if (status() == wanted) return true;
            QThread::msleep(200);
        }
        return false;
    }
    QString withFocus() const {
        for (const QJsonValue& each : dump()) {
            if (has(each.toObject(), "focused")) return each.toObject()["name"].toString();
        }
        return {};
    }
    QStringList recordings() const {
        return QDir(run.destinationDir()).entryList({"*.wav"}, QDir::Files);
    }

    ProgramRun run;
    std::unique_ptr<AccessBus> bus;
    QRect window;
};

const QStringList kButtons = {"Record", "Pause", "Stop",     "Play", "Open file",
                              "Options", "Help", "Minimize", "Exit"};

TEST_F(ProgramAccess, EveryControlIsNamedAndTheButtonsActAsClicksDo) {
    const QJsonArray all = dump();
    ASSERT_FALSE(all.isEmpty()) << "the client found no window";
    for (const QString& name : kButtons) {
        const QJsonObject button = find(all, "push button", name);
        ASSERT_FALSE(button.isEmpty()) << name.toStdString();
        EXPECT_TRUE(button["actions"].toArray().contains("Press")) << name.toStdString();
        EXPECT_NE(button["description"].toString(), "") << "the hint";
    }
    EXPECT_TRUE(has(find(all, "push button", "Record"), "enabled"));
    EXPECT_FALSE(has(find(all, "push button", "Pause"), "enabled"));

    // The window itself is a window named by its title: AT-SPI's "frame", as every
    // application's main window is (not a "filler", a mere area inside one).
    const QJsonObject self =
        QJsonDocument::fromJson(QByteArray::fromStdString(client("window"))).object();
    EXPECT_EQ(self["role"].toString(), "frame");
    EXPECT_EQ(self["name"].toString(), "Kestrova");

    // The knob in percent, as the desktop's sound settings show the line's level.
    const QJsonObject knob = find(all, "slider", "Recording level");
    ASSERT_FALSE(knob.isEmpty());
    EXPECT_EQ(knob["minimum"].toDouble(), 0);
    EXPECT_EQ(knob["maximum"].toDouble(), 100);
    EXPECT_FALSE(find(all, "slider", "Position").isEmpty());
    // The meters only show: their level in percent, nothing to set or step.
    for (const char* name : {"Left level", "Right level"}) {
        const QJsonObject meter = find(all, "progress bar", name);
        ASSERT_FALSE(meter.isEmpty()) << name;
        EXPECT_FALSE(meter.contains("value")) << name;
        EXPECT_TRUE(meter["actions"].toArray().isEmpty()) << name;
        EXPECT_TRUE(meter["description"].toString().endsWith("%")) << name;
    }
    EXPECT_EQ(withDescription(all, "Time")["name"].toString(), "00:00:00");
    EXPECT_EQ(withDescription(all, "Status")["name"].toString(), "Ready!");
    EXPECT_EQ(withDescription(all, "Output format")["name"].toString(), "Format: WAV");

    // The knob turns when a screen reader sets its value, and the line's level on the server
    // is what the reader set.
    client("set 'Recording level' 30");
    EXPECT_EQ(find(dump(), "slider", "Recording level")["value"].toDouble(), 30);
    std::string volume;
    for (int waited = 0; waited < 5000; waited += 100) {
        testservers::run("pactl get-source-volume line", &volume);
        if (volume.find(" 30%") != std::string::npos) break;
        QThread::msleep(100);
    }
    EXPECT_NE(volume.find(" 30%"), std::string::npos) << volume;

    // A disabled button refuses its action.
    client("press Pause");
    client("press Stop");
    EXPECT_EQ(status(), "Ready!");

    // Record and Stop through their actions: one finished recording.
    client("press Record");
    ASSERT_TRUE(waitForStatus("Recording"));
    {
        LiveLine tone(8000);
        QThread::msleep(800);
        client("press Stop");
        ASSERT_TRUE(waitForStatus("Ready!"));
    }
    const QStringList files = recordings();
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    QFile file(run.destinationDir() + "/" + files[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_GT(bytes.size(), 44);
    uint32_t dataSize = 0;
    std::memcpy(&dataSize, bytes.constData() + 40, 4);
    EXPECT_EQ(dataSize, uint32_t(bytes.size() - 44)) << "the file is finished";
}

TEST_F(ProgramAccess, TheKeyboardReachesEveryControlInReadingOrder) {
    const std::string id = run.windowId();
    ASSERT_FALSE(id.empty());
    testservers::run("xdotool windowfocus --sync " + id);
    // Record takes the focus with the window; Tab goes on past the disabled Pause and Stop
    // and comes round again.
    const QStringList order = {"Play", "Open file", "Position", "Recording level", "Options",
                               "Help", "Minimize", "Exit",      "Record"};
    std::string tabs;
    for (qsizetype i = 0; i < order.size(); ++i) tabs += " Tab";
    // Shift+Tab back to the knob.
    const std::string back = " shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab";
    QString before;
    for (int waited = 0; before.isEmpty() && waited < 10000; waited += 200) {
        before = withFocus();
        if (before.isEmpty()) QThread::msleep(200);
    }
    EXPECT_EQ(before, "Record");
    const QJsonArray reached = QJsonDocument::fromJson(
        QByteArray::fromStdString(client("keys " + id + tabs + back))).array();
    QStringList names;
    for (const QJsonValue& name : reached) names.append(name.toString());
    ASSERT_EQ(names.size(), order.size() + 5);
    EXPECT_EQ(names.mid(0, order.size()), order);
    EXPECT_EQ(names.last(), "Recording level");

    // Two steps down with the arrow keys (a step is 257 of 65535; the knob shows the line's
    // full level, so up would go nowhere), then back to Record.
    const double level = find(dump(), "slider", "Recording level")["value"].toDouble();
    client("keys " + id + " Down Down shift+Tab shift+Tab shift+Tab shift+Tab");
    EXPECT_NEAR(find(dump(), "slider", "Recording level")["value"].toDouble(),
                level - 2 * 25700.0 / 65535, 0.1);
    ASSERT_EQ(withFocus(), "Record");

    // Space on Record starts a recording: Record disables itself and the focus moves on to
    // a control that can take it. Space on Stop ends it, and the focus leaves Stop too.
    testservers::run("xdotool key --window " + id + " space");
    EXPECT_TRUE(waitForStatus("Recording"));
    const QString afterRecord = withFocus();
    EXPECT_NE(afterRecord, "Record");
    EXPECT_FALSE(afterRecord.isEmpty());
    for (int i = 0; i < 3 && withFocus() != "Stop"; ++i)
        testservers::run("xdotool key --window " + id + " Tab");
    ASSERT_EQ(withFocus(), "Stop");
    testservers::run("xdotool key --window " + id + " space");
    EXPECT_TRUE(waitForStatus("Ready!"));
    const QString afterStop = withFocus();
    EXPECT_NE(afterStop, "Stop");
    EXPECT_FALSE(afterStop.isEmpty());
    testservers::run("xdotool key --window " + id + " Escape");
    QThread::msleep(150);
    EXPECT_EQ(run.process().state(), QProcess::Running) << "Escape does nothing harmful";
}

// The settings window through the reader: every list box on the pages the tree leads to is
// named by its label, never by the item it shows ("44100", "Mono").
TEST_F(ProgramAccess, TheSettingsListBoxesAreNamedByTheirLabels) {
    client("press Options");
    std::string dialog;
    for (int waited = 0; dialog.empty() && waited < 10000; waited += 200) {
        testservers::run("xdotool search --onlyvisible --name '^Settings$' 2>/dev/null", &dialog);
        if (dialog.empty()) QThread::msleep(200);
    }
    ASSERT_FALSE(dialog.empty()) << "the settings window did not open";
    dialog = dialog.substr(0, dialog.find('\n'));
    testservers::run("xdotool windowfocus --sync " + dialog);
    const std::set<QString> labels = {
        "Select Playback Device", "Select Recording Device", "Select Recording Source",
        "AGC Mode",               "Sample Rate",             "Mode",
        "Encoding Mode",          "Bitrate",                 "Maximum Bitrate",
        "Targeted Bitrate",       "Repeat"};
    std::set<QString> seen;
    // Down through the tree: Mixer, Codecs (the MP3 page), MP3, WMA, WAV.
    for (int page = 0; page <= 5; ++page) {
        if (page > 0) {
            testservers::run("xdotool key --window " + dialog + " Down");
            QThread::msleep(300);
        }
        for (const QJsonValue& each : dump("Settings")) {
            const QJsonObject object = each.toObject();
            if (object["role"].toString() != "combo box") continue;
            const QString name = object["name"].toString();
            EXPECT_TRUE(labels.count(name)) << "a list box named " << name.toStdString();
            seen.insert(name);
        }
    }
    for (const char* name : {"Select Playback Device", "Select Recording Device",
                             "Select Recording Source", "AGC Mode", "Sample Rate", "Mode",
                             "Bitrate"})
        EXPECT_TRUE(seen.count(name)) << name;
    testservers::run("xdotool key --window " + dialog + " Escape");
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
