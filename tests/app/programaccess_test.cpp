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
    // The window's objects as the client reads them.
    QJsonArray dump() const {
        return QJsonDocument::fromJson(QByteArray::fromStdString(client("dump"))).array();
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

    const QJsonObject knob = find(all, "slider", "Recording level");
    ASSERT_FALSE(knob.isEmpty());
    EXPECT_EQ(knob["minimum"].toDouble(), 0);
    EXPECT_EQ(knob["maximum"].toDouble(), 65535);
    EXPECT_FALSE(find(all, "slider", "Position").isEmpty());
    for (const char* meter : {"Left level", "Right level"})
        EXPECT_TRUE(find(all, "progress bar", meter).contains("value")) << meter;
    EXPECT_EQ(withDescription(all, "Time")["name"].toString(), "00:00:00");
    EXPECT_EQ(withDescription(all, "Status")["name"].toString(), "Ready!");
    EXPECT_EQ(withDescription(all, "Output format")["name"].toString(), "Format: WAV");

    // The knob turns when a screen reader sets its value.
    client("set 'Recording level' 30000");
    EXPECT_EQ(find(dump(), "slider", "Recording level")["value"].toDouble(), 30000);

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
    // The window's first control takes the focus with the window; Tab goes on in reading
    // order and comes round again.
    const QStringList order = {"Minimize",  "Exit",   "Position", "Recording level",
                               "Options",   "Record", "Pause",    "Stop",
                               "Play",      "Open file", "Help"};
    std::string tabs;
    for (qsizetype i = 0; i < order.size(); ++i) tabs += " Tab";
    // Shift+Tab back to the knob, two steps down with the arrow keys (it shows the line's full
    // level), on to Record.
    const std::string back = " shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab "
                             "shift+Tab";
    QString before;
    for (int waited = 0; before.isEmpty() && waited < 10000; waited += 200) {
        before = withFocus();
        if (before.isEmpty()) QThread::msleep(200);
    }
    EXPECT_EQ(before, "Help");
    const QJsonArray reached = QJsonDocument::fromJson(
        QByteArray::fromStdString(client("keys " + id + tabs + back))).array();
    QStringList names;
    for (const QJsonValue& name : reached) names.append(name.toString());
    ASSERT_EQ(names.size(), order.size() + 7);
    EXPECT_EQ(names.mid(0, order.size()), order);
    EXPECT_EQ(names.last(), "Recording level");

    const double level = find(dump(), "slider", "Recording level")["value"].toDouble();
    client("keys " + id + " Down Down Tab Tab");
    EXPECT_EQ(find(dump(), "slider", "Recording level")["value"].toDouble(), level - 2 * 257);
    ASSERT_EQ(withFocus(), "Record");

    // Space on Record starts a recording; Escape does nothing harmful.
    testservers::run("xdotool key --window " + id + " space");
    EXPECT_TRUE(waitForStatus("Recording"));
    client("press Stop");
    EXPECT_TRUE(waitForStatus("Ready!"));
    testservers::run("xdotool key --window " + id + " Escape");
    QThread::msleep(150);
    EXPECT_EQ(run.process().state(), QProcess::Running) << "Escape does nothing harmful";
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
