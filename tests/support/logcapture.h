#pragma once
// Collects what the program logs while it exists, for tests that check that a failure is told
// once, in the right category, with the library's text. Installed in the constructor, the
// previous handler restored in the destructor; messages still go on to that handler.
//
// Threads: any thread may log (the sound server's thread does); a mutex guards the list.

#include <QtGlobal>
#include <mutex>
#include <string>
#include <vector>

class LogCapture {
public:
    struct Entry {
        std::string category;
        QtMsgType type;
        std::string text;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The entries of category (all for an empty one) at type whose text holds part.
    std::vector<Entry> find(const std::string& category, QtMsgType type,
                            const std::string& part = {}) const;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text);

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    QtMessageHandler previous_ = nullptr;
};
