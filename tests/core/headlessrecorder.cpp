/*
 * Drives a whole recording from a Qt event loop, acting as the core's view and message boxes. The
 * constructor hooks the session up so that a rebuilt ring goes to the processor and each block
 * notification runs one processing step. After openCapture has started the stream, progress
 * depends on the caller turning the loop through runUntil, runFor or stopAndWait, because the VOX
 * timer and posted tasks also run there. What the core reports is kept in plain members for tests
 * to read.
 */
#include "headlessrecorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

RecordingFolder::RecordingFolder(Settings& settings, std::string tag) {
    // A slash would make a nested path: "Takes/Stereo" becomes "Takes_Stereo".
    std::replace(tag.begin(), tag.end(), '/', '_');  // a parameterised test's name
    path_ = fs::temp_directory_path() / ("kestrova-" + tag + "-" + std::to_string(::getpid()));
    fs::remove_all(path_);
    fs::create_directories(path_);
    settings.edit(SettingsPart::All, [this](Config& record) {
        record.archiveDir = path_.string() + "/";
        record.pathDir = path_.string() + "/";
        record.autoNameEnabled = true;
    });
}

RecordingFolder::~RecordingFolder() {
    // With an error code, remove_all reports a file system error instead of throwing out of a
    // destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<fs::path> RecordingFolder::files(const std::string& extension) const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(path_))
        if (extension.empty() || entry.path().extension() == "." + extension)
            found.push_back(entry.path());
    // Directory iteration has no fixed order, so the list is sorted.
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        const auto na = a.filename().string(), nb = b.filename().string();
        return na.size() != nb.size() ? na.size() < nb.size() : na < nb;
    });
    return found;
}

HeadlessRecorder::HeadlessRecorder(Settings& settings)
    : config_(settings.record()),
      session_(settings, *this),
      controller_(settings, session_.captureFormat(), *this, *this, clock_),
      processor_(settings, session_.captureFormat(), *this, clock_, controller_) {
    configwma(wmaFormats_);
    controller_.setWmaFormats(&wmaFormats_);
    voxTimer_.setSingleShot(true);
    QObject::connect(&voxTimer_, &QTimer::timeout, &context_,
                     [this] { processor_.VoxTimerTimer(); });
    // Both hooks are set before any stream can open, so the processor hears of the first ring too.
    session_.setRingRebuiltHook([this](const RingLayout& layout, CaptureRing* ring) {
        processor_.resetRing(ring, layout);
    });
    session_.setBlockHandler([this] {
        processor_.event();
        ++blockEvents;
        if (auto text = serverWatch_.update(session_.serverLink())) infos.push_back(*text);
    });
    controller_.showReady();
}

HeadlessRecorder::~HeadlessRecorder() {
    // Cleared first, so that closing the session cannot run another block through the core.
    session_.setBlockHandler(nullptr);
    session_.close();
}

void HeadlessRecorder::openCapture(const std::string& sourceName, const WaveFormat& format) {
    session_.enumerateDevices();
    const SourceList& devices = session_.captureDeviceList();
    // The index passed to openDevice is the place in the list just enumerated; entries without a
    // source are skipped.
    for (size_t i = 0; i < devices.Count(); ++i) {
        if (devices[i].Source && *devices[i].Source == sourceName) {
            session_.openDevice(static_cast<int>(i));
            session_.setCaptureFormat(format);
            session_.openStream(format);
            session_.start();
            return;
        }
    }
    throw std::runtime_error("no capture source " + sourceName);
}

// done() is called repeatedly, and once more at the timeout, so a late success still counts.
bool HeadlessRecorder::runUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void HeadlessRecorder::runFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    // The timeout lies a second beyond ms, so the elapsed time ends the wait.
    runUntil([&] { return timer.elapsed() >= ms; }, ms + 1000);
}

bool HeadlessRecorder::stopAndWait(int timeoutMs) {
    controller_.StopClick();
    return runUntil(
        [&] {
            const auto& s = controller_.state();
            // All three must clear, as a stop may still be pending after the click.
            return !s.recordingActive && !s.stopRequested && !s.voxArmed;
        },
        timeoutMs);
}

uint64_t HeadlessRecorder::bytesCaptured() const {
    return session_.buffer() ? session_.buffer()->BytesCaptured() : 0;
}

void HeadlessRecorder::showStatus(const std::string& text, LabelColor) {
    status_ = text;
    // Repeats in a row are stored once: A, A, B, A gives A, B, A.
    if (statuses.empty() || statuses.back() != text) statuses.push_back(text);
}

void HeadlessRecorder::setButtonEnabled(TransportButton button, bool enabled) {
    buttons_[static_cast<int>(button)] = enabled;
}

bool HeadlessRecorder::buttonEnabled(TransportButton button) const {
    return buttons_[static_cast<int>(button)];
}

std::optional<std::string> HeadlessRecorder::askSaveFileName(const std::string&, const std::string&,
                                                             const std::string&) {
    if (saveAnswer.empty()) return std::nullopt;
    return saveAnswer;
}

void HeadlessRecorder::setVoxTimerEnabled(bool enabled) {
    if (!enabled) {
        voxTimer_.stop();
        return;
    }
    // Seconds become milliseconds, 3 giving 3000; zero still waits 10 ms. Starting a running timer
    // begins the wait anew.
    voxTimer_.start(config_.voxSilence == 0 ? 10 : config_.voxSilence * 1000);
}

void HeadlessRecorder::runSoon(std::function<void()> task) {
    // Queued, so the task runs from the event loop after the caller has returned, never inside it.
    QMetaObject::invokeMethod(&context_, std::move(task), Qt::QueuedConnection);
}
