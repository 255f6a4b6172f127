#pragma once
// What the recorder tests share: a display and message boxes that only record what the
// recorder shows, as a window would, without one; the event loop run until a condition holds;
// and the audio data of a WAV file.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "capture/capturesession.h"
#include "common/messageboxes.h"
#include "recorder/recorder.h"
#include "recorder/recorderdisplay.h"
#include "settings/settings.h"

class RecordingDisplay : public RecorderDisplay, public MessageBoxes {
public:
    void showStatus(const std::string& text, LabelColor) override {
        if (statuses.empty() || statuses.back() != text) statuses.push_back(text);
    }
    std::string statusText() const override { return statuses.empty() ? "" : statuses.back(); }
    void showFileName(const std::string&, const std::string& hint) override { file = hint; }
    void showTime(const std::string& text) override { time = text; }
    void setButtonEnabled(TransportButton button, bool enabled) override {
        buttons[static_cast<int>(button)] = enabled;
    }
    bool buttonEnabled(TransportButton button) const override {
        return buttons[static_cast<int>(button)];
    }
    int knobPosition() const override { return knob; }
    void setKnobPosition(int position) override { knob = position; }
    std::optional<std::string> askSaveFileName(const std::string&, const std::string&,
                                               const std::string&) override {
        return std::nullopt;  // names come from the auto-name rules
    }
    void showServerNews(const std::string& text) override { news.push_back(text); }
    void blockProcessed(bool withSound) override {
        ++blocks;
        if (!withSound) return;
        ++blocksWithSound;
        knobAfterSound.push_back(knob);
    }
    void showPlaybackPosition(int value) override { positions.push_back(value); }
    void showMessage(const std::string& text, const std::string&, MessageIcon) override {
        messages.push_back(text);
    }
    bool askYesNo(const std::string&, const std::string&, MessageIcon) override { return true; }

    std::vector<std::string> statuses, news, messages;
    std::vector<int> positions;
    std::string file, time;
    bool buttons[5] = {};
    int knob = 32768;
    int blocks = 0;
    int blocksWithSound = 0;
    std::vector<int> knobAfterSound;  // the knob as each block with sound left it
};

// Opens the server's pipe source "line" as the recorder's capture device (stored as the chosen
// one) at 44.1 kHz stereo and starts its ring; false when the server lists no such source.
inline bool openTheLine(Recorder& recorder, Settings& settings) {
    CaptureSession& capture = recorder.capture();
    capture.enumerateDevices();
    const SourceList& devices = capture.captureDeviceList();
    int line = -1;
    for (size_t i = 0; i < devices.Count(); ++i)
        if (devices[i].Source == std::optional<std::string>("line")) line = int(i);
    if (line < 0) return false;
    settings.edit(SettingsPart::All, [&](Config& r) { r.cardIndex = line; });
    capture.openDevice(line);
    capture.setCaptureFormat(makeCaptureFormat(44100, 2));
    capture.openStream(capture.captureFormat());
    capture.start();
    recorder.controller().showReady();
    return true;
}

// Runs the event loop until done, for at most timeoutMs; done's last answer.
inline bool runUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The bytes after a WAV file's 44-byte header; empty when there are none.
inline std::vector<uint8_t> wavData(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    if (bytes.size() < 44) return {};
    return {bytes.begin() + 44, bytes.end()};
}
