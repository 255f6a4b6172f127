#include "app/guardedapplication.h"

#include <QMessageBox>
#include <algorithm>
#include <cstdio>
#include <exception>

#include "common/logging.h"

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        reportError(error.what());
    } catch (...) {
        reportError("Unknown error");
    }
    // The event counts as handled: an input event that failed is not passed on to the parent.
    return true;
}

void GuardedApplication::reportError(const std::string& message) {
    qCWarning(lcApp, "An event handler failed: %s", message.c_str());
    if ((boxOpen_ && message == showing_) ||
        std::find(pending_.begin(), pending_.end(), message) != pending_.end())
        return;
    pending_.push_back(message);
    // A box already open shows the queue's rest when it closes.
    if (boxOpen_ || scheduled_) return;
    scheduled_ = true;
    QMetaObject::invokeMethod(
        this, [this] { showPending(); }, Qt::QueuedConnection);
}

void GuardedApplication::showPending() {
    scheduled_ = false;
    while (!pending_.empty()) {
        showing_ = pending_.front();
        pending_.pop_front();
        boxOpen_ = true;
        try {
            if (reporter_) {
                reporter_(showing_);
            } else {
                QMessageBox::critical(nullptr, applicationName(), QString::fromStdString(showing_));
            }
        } catch (...) {
            // The box itself failed: the message still reaches the user's terminal.
            std::fprintf(stderr, "%s\n", showing_.c_str());
        }
        boxOpen_ = false;
    }
    showing_.clear();
}
