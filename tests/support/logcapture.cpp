/*
 * Routes Qt's log messages through a static handler that records each in the live capture and
 * passes it on, for find to filter later.
 */
#include "logcapture.h"

#include <QString>

namespace {
// Qt's handler is a plain function without a user pointer, so it finds its object here; only one
// capture may exist at a time.
LogCapture* current = nullptr;
}  // namespace

LogCapture::LogCapture() {
    // Set before the handler is installed, so the first message already finds its capture.
    current = this;
    previous_ = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(previous_);
    current = nullptr;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    LogCapture* capture = current;
    if (!capture) return;
    {
        std::lock_guard<std::mutex> guard(capture->mutex_);
        capture->entries_.push_back(
            {context.category ? context.category : "", type, text.toStdString()});
    }
    // Called after the lock's block ends, so the mutex is not held while the other handler runs.
    if (capture->previous_) capture->previous_(type, context, text);
}

std::vector<LogCapture::Entry> LogCapture::find(const std::string& category, QtMsgType type,
                                                const std::string& part) const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<Entry> found;
    for (const Entry& entry : entries_)
        if ((category.empty() || entry.category == category) && entry.type == type &&
            entry.text.find(part) != std::string::npos)
            found.push_back(entry);
    return found;
}
