// Program entry: one instance per user session, the main window and the hidden naming-rules
// dialog, the message loop. The command line is read first: --help and --version answer at
// once, before a display or the sound server is touched.

#include <QApplication>
#include <QMessageBox>
#include <QSessionManager>
#include <cstdio>

#include "app/commandline.h"
#include "app/mainform.h"
#include "app/mainformsignals.h"
#include "app/singleinstance.h"
#include "common/clock.h"
#include "naming/namingrules.h"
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

    // The window is small and its needles repaint 20 times a second. Through shared memory
    // every repaint of a part shown before waits for the X server to be done with it (a round
    // trip that wakes Qt's X event thread too); sent over the connection, the few kilobytes
    // cost less and nothing waits. A setting of the user's own is kept.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    // In a Wayland session the window runs on Xwayland unless the user chose a platform: its
    // shape, position, snapping and stay-on-top work there as on X11.
    const bool platformChosen = choosePlatformBeforeQt(argc, argv);
    QApplication app(argc, argv);
    if (platformChosen) qunsetenv("QT_QPA_PLATFORM");
    QApplication::setApplicationName(QStringLiteral("Kestrova"));
    QApplication::setApplicationVersion(QStringLiteral(KESTROVA_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("kestrova"));

    // Termination signals count from the first moment. Until the main window has been created,
    // one ends every event loop that runs (a start-up message box's) and keeps later ones from
    // running, and the program then ends through the normal close once creation has returned.
    MainFormSignals terminationSignals;
    bool terminatedDuringStartUp = false;
    const QMetaObject::Connection duringStartUp =
        QObject::connect(&terminationSignals, &MainFormSignals::terminationRequested, &app,
                         [&terminatedDuringStartUp] {
                             terminatedDuringStartUp = true;
                             QCoreApplication::exit(0);
                         });

    SingleInstance instance(QStringLiteral("Kestrova"));
    switch (instance.claim()) {
        case SingleInstance::Claim::Claimed:
            break;
        case SingleInstance::Claim::OtherShown:
            return 0;  // the running instance shows itself
        case SingleInstance::Claim::OtherSilent:
            QMessageBox::information(nullptr, QStringLiteral("Kestrova"),
                                     QStringLiteral("Kestrova is already running, but its "
                                                    "window could not be brought to the front."));
            return 0;
    }

    TMainForm form(systemSettingsFolders());
    const bool running = form.FormCreate();
    auto* namingrules = new Tnamingrules(form.config, form, systemClock(), &form);
    form.setNamingRules(namingrules);
    if (!running) return 0;
    QObject::disconnect(duringStartUp);
    if (terminatedDuringStartUp) {
        form.endSession();
        return 0;
    }

    QObject::connect(&instance, &SingleInstance::showRequested, &form, &TMainForm::bringToFront);
    QObject::connect(&terminationSignals, &MainFormSignals::terminationRequested, &form,
                     &TMainForm::endSession);
    // The desktop session ends: close as the exit button does, without a question.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form,
                     [&form](QSessionManager&) { form.endSession(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &form, &TMainForm::endSession);

    form.show();
    return app.exec();
}
