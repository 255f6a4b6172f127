#pragma once
// The application object with the program's top-level error handler: an error (a C++
// exception) that escapes any event handler - a button, slider, list, hot key, timer or queued
// call - is caught where Qt dispatches the event and shown in an error box with its message;
// the event loop goes on. Without it such an error would end the program.
//
// The box is not opened inside the failing dispatch: it is opened from a queued call once the
// handler's stack is gone, one box at a time. Errors raised while a box is open (served in its
// event loop) wait for it to close; an error whose text is already waiting or showing is not
// queued again, so a timer that fails on every tick shows one box, not one per tick.
//
// Main thread only.

#include <QApplication>
#include <deque>
#include <functional>
#include <string>

class GuardedApplication : public QApplication {
    Q_OBJECT
public:
    // Shows one error message and returns when the user has closed it.
    using Reporter = std::function<void(const std::string& message)>;

    GuardedApplication(int& argc, char** argv);

    // Until a reporter is set, errors are shown in a plain error box without a parent.
    void setReporter(Reporter reporter) { reporter_ = std::move(reporter); }

    bool notify(QObject* receiver, QEvent* event) override;

    // Queues message for an error box (as an error caught by notify is).
    void reportError(const std::string& message);

private:
    void showPending();

    Reporter reporter_;
    std::deque<std::string> pending_;
    std::string showing_;
    bool boxOpen_ = false;
    bool scheduled_ = false;
};
