/*
 * Carries a termination signal from the handler to the Qt event loop through one pipe held in
 * file-level variables, so a second instance would overwrite the first one's descriptors.
 */
#include "app/mainwindowsignals.h"

#include <fcntl.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace {

int pipeFds[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void onTerminationSignal(int number) {
    // The write may change errno, which the interrupted code may be about to check.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(number);
    // A full pipe already holds a pending request; losing this byte changes nothing.
    [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

MainWindowSignals::MainWindowSignals(QObject* parent) : QObject(parent) {
    // Non-blocking, so a full pipe cannot hang the handler and readPipe's loop ends once the pipe
    // is empty.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(pipeFds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &MainWindowSignals::readPipe);
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kSignals) ::sigaction(number, &action, nullptr);
}

MainWindowSignals::~MainWindowSignals() {
    // Handlers go first, so no later signal writes to a closed descriptor; the notifier goes
    // before the descriptor it watches.
    for (int number : kSignals) ::signal(number, SIG_DFL);
    notifier_.reset();
    for (int& fd : pipeFds) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

// Waiting bytes merge into one emission: SIGINT (2), then SIGTERM (15) emits only 15.
void MainWindowSignals::readPipe() {
    unsigned char byte = 0;
    int number = 0;
    while (::read(pipeFds[0], &byte, 1) == 1) number = byte;
    if (number == 0) return;
    lastSignal_ = number;
    emit terminationRequested(number);
}
