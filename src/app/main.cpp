// Program entry: one instance per user session, the main window and the hidden naming-rules
// dialog, the message loop. The command line is read first: --help and --version answer at
// once, before a display or the sound server is touched. An action on the command line
// (--record, --stop, ...) and a file to open go to the instance that runs, or are carried out by
// this one once its start-up is done: the file first (as the Open file button does), then the
// action.

#include <QApplication>
#include <QMessageBox>
#include <QSessionManager>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "app/commandline.h"
#include "app/guardedapplication.h"
#include "app/mainwindow.h"
#include "app/mainwindowsignals.h"
#include "app/schedulecommand.h"
#include "app/singleinstance.h"
#include "common/clock.h"
#include "common/logging.h"
#include "naming/namingrulesdialog.h"
#include "ui/sessionplatform.h"

int main(int argc, char** argv) {
    const CommandLine commandLine = parseCommandLine(argc, argv);
    switch (commandLine.action) {
        case CommandLine::Action::Run:
            break;
        case CommandLine::Action::Help:
        case CommandLine::Action::Version:
            std::fputs(commandLine.text.c_str(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        case CommandLine::Action::Invalid:
            std::fputs(commandLine.text.c_str(), stderr);
            return kUsageExitStatus;
    }
    // --schedule needs neither a display nor a window.
    if (commandLine.schedule) return addScheduledRecording(argc, argv, *commandLine.schedule);
    // The file as the running instance sees it, whatever its working folder; a file that is not
    // there is told here, where the user can read it.
    QByteArray fileToHand;
    if (!commandLine.file.empty()) {
        std::string problem;
        fileToHand = QByteArray::fromStdString(fileToOpen(commandLine.file, &problem));
        if (fileToHand.isEmpty()) {
            std::fprintf(stderr, "kestrova: %s\n", problem.c_str());
            return 1;
        }
    }

    // The window is small and its needles repaint 20 times a second. Through shared memory
    // every repaint of a part shown before waits for the X server to be done with it (a round
    // trip that wakes Qt's X event thread too); sent over the connection, the few kilobytes
    // cost less and nothing waits. A setting of the user's own is kept.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    // In a Wayland session the window runs on Xwayland unless the user chose a platform: its
    // shape, position, snapping and stay-on-top work there as on X11.
    const bool platformChosen = choosePlatformBeforeQt(argc, argv);
    // An error that escapes an event handler is shown in an error box; the program goes on.
    GuardedApplication app(argc, argv);
    if (platformChosen) qunsetenv("QT_QPA_PLATFORM");
    QApplication::setApplicationName(QStringLiteral("Kestrova"));
    QApplication::setApplicationVersion(QStringLiteral(KESTROVA_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("kestrova"));

    // Termination signals count from the first moment. Until the main window has been created,
    // one ends every event loop that runs (a start-up message box's) and keeps later ones from
    // running, and the program then ends through the normal close once creation has returned.
    MainWindowSignals terminationSignals;
    bool terminatedDuringStartUp = false;
    const QMetaObject::Connection duringStartUp =
        QObject::connect(&terminationSignals, &MainWindowSignals::terminationRequested, &app,
                         [&terminatedDuringStartUp] {
                             terminatedDuringStartUp = true;
                             QCoreApplication::exit(0);
                         });

    SingleInstance instance(QStringLiteral("Kestrova"));
    QList<QByteArray> actionRequests;
    for (const CommandLineAction& entry : kCommandLineActions)
        actionRequests.append(QByteArray(entry.option.data(), qsizetype(entry.option.size())));
    instance.acceptRequests(actionRequests);
    const QByteArray schedulePrefix(kScheduleRequestPrefix.data(),
                                    qsizetype(kScheduleRequestPrefix.size()));
    instance.acceptRequestsStartingWith(schedulePrefix, [](const QByteArray& request) {
        return scheduleFromRequest(request.toStdString()).has_value();
    });
    const QByteArray ownRequest =
        commandLine.request ? QByteArray(commandLine.request->option.data(),
                                         qsizetype(commandLine.request->option.size()))
                            : SingleInstance::kShowRequest;
    // Requests of later starts wait until this one's start-up is done (one may come while a
    // start-up message box is open); the command line's own action and file go first. Each is
    // a request with the file handed along (empty for none).
    QList<std::pair<QByteArray, QByteArray>> pendingRequests;
    if (commandLine.request || !fileToHand.isEmpty())
        pendingRequests.append({ownRequest, fileToHand});
    MainWindow* readyForm = nullptr;
    const auto carryOut = [&readyForm](const QByteArray& request, const QByteArray& file) {
        if (!file.isEmpty()) readyForm->openFile(file.toStdString());
        if (request == SingleInstance::kShowRequest) {
            readyForm->bringToFront();
        } else if (const CommandLineAction* entry = commandLineAction(request.toStdString())) {
            readyForm->runHotKeyAction(entry->action);
        } else if (const auto scheduled = scheduleFromRequest(request.toStdString())) {
            // Stored at once and followed from now on.
            std::vector<ScheduleEntry> list = readyForm->settings().record().schedule;
            list.push_back(*scheduled);
            readyForm->settings().setSchedule(list);
        }
    };
    QObject::connect(&instance, &SingleInstance::requested, &app,
                     [&](const QByteArray& request, const QByteArray& file) {
                         if (readyForm) {
                             carryOut(request, file);
                         } else {
                             pendingRequests.append({request, file});
                         }
                     });

    switch (instance.claim(ownRequest, fileToHand)) {
        case SingleInstance::Claim::Claimed:
            break;
        case SingleInstance::Claim::OtherTook:
            return 0;  // the running instance shows itself or carries the action out
        case SingleInstance::Claim::OtherSilent:
            if (commandLine.request) {
                std::fprintf(stderr,
                             "kestrova: Kestrova is already running, but did not take --%s.\n",
                             std::string(commandLine.request->option).c_str());
                return 1;
            }
            if (!fileToHand.isEmpty()) {
                std::fprintf(stderr,
                             "kestrova: Kestrova is already running, but did not take %s.\n",
                             fileToHand.constData());
                return 1;
            }
            QMessageBox::information(nullptr, QStringLiteral("Kestrova"),
                                     QStringLiteral("Kestrova is already running, but its "
                                                    "window could not be brought to the front."));
            return 0;
    }

    MainWindow form(systemSettingsFolders());
    app.setReporter([&form](const std::string& message) {
        form.showMessage(message, "Kestrova", MessageIcon::Error);
    });
    // The window goes before the application object: no box is shown on it from then on.
    struct ReporterReset {
        GuardedApplication& app;
        ~ReporterReset() { app.setReporter(nullptr); }
    } reporterReset{app};
    // An error in a step of the creation that has no message of its own ends the creation
    // there; its message is shown and the program runs on with the window as far as it got.
    bool running = true;
    try {
        running = form.FormCreate();
    } catch (const std::exception& error) {
        qCWarning(lcApp, "Start-up ended early: %s", error.what());
        form.showMessage(error.what(), "Kestrova", MessageIcon::Error);
    }
    auto* namingrules = new NamingRulesDialog(form.settings(), form, systemClock(), &form);
    form.setNamingRules(namingrules);
    if (!running) return 0;
    QObject::disconnect(duringStartUp);
    if (terminatedDuringStartUp) {
        form.endSession();
        return 0;
    }

    QObject::connect(&terminationSignals, &MainWindowSignals::terminationRequested, &form,
                     &MainWindow::endSession);
    // The desktop session ends: close as the exit button does, without a question.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form,
                     [&form](QSessionManager&) { form.endSession(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &form, &MainWindow::endSession);

    form.show();
    // Start-up is done once the loop runs: from then on requests are carried out as they come.
    QTimer::singleShot(0, &form, [&] {
        readyForm = &form;
        for (const auto& [request, file] : std::exchange(pendingRequests, {}))
            carryOut(request, file);
    });
    return app.exec();
}
