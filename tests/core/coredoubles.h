#pragma once
// Doubles for driving the recording core without a window: a view and message boxes that
// record, a clock the test moves, a capture ring the test fills, and writers that keep what
// they are given in memory (and fail on request).

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/audioformat.h"
#include "common/capturering.h"
#include "common/clock.h"
#include "common/messageboxes.h"
#include "core/recorderview.h"
#include "core/writerfactory.h"

class FakeView : public RecorderView {
public:
    void showStatus(const std::string& text, LabelColor color) override {
        status = text;
        statusColor = color;
    }
    std::string statusText() const override { return status; }
    void showFileName(const std::string& text, const std::string& hint) override {
        fileLabel = text;
        fileHint = hint;
    }
    void showTime(const std::string& text) override { time = text; }
    void setButtonEnabled(TransportButton button, bool enabled) override {
        buttons[button] = enabled;
    }
    bool buttonEnabled(TransportButton button) const override {
        auto it = buttons.find(button);
        return it != buttons.end() && it->second;
    }
    int knobPosition() const override { return knob; }
    void setKnobPosition(int position) override { knob = position; }
    void setRecordingLevel(int position) override { levels.push_back(position); }
    std::optional<std::string> askSaveFileName(const std::string& filter,
                                               const std::string& defaultExtension,
                                               const std::string& initialFolder) override {
        dialogs.push_back({filter, defaultExtension, initialFolder});
        if (saveAnswers.empty()) return std::nullopt;
        auto answer = saveAnswers.front();
        saveAnswers.pop_front();
        return answer;
    }
    void setVoxTimerEnabled(bool enabled) override { voxTimer = enabled; }
    bool voxTimerEnabled() const override { return voxTimer; }
    void showInfo(const std::string& text) override { infos.push_back(text); }

    struct Dialog {
        std::string filter, extension, folder;
    };
    std::string status;
    LabelColor statusColor = LabelColor::Normal;
    std::string fileLabel, fileHint, time;
    std::map<TransportButton, bool> buttons;
    int knob = 32768;
    std::vector<int> levels;
    std::deque<std::optional<std::string>> saveAnswers;
    std::vector<Dialog> dialogs;
    bool voxTimer = false;
    std::vector<std::string> infos;  // the information line's texts; empty = its usual content
};

class FakeMessages : public MessageBoxes {
public:
    struct Shown {
        std::string text, title;
        MessageIcon icon;
    };
    void showMessage(const std::string& text, const std::string& title, MessageIcon icon) override {
        shown.push_back({text, title, icon});
    }
    bool askYesNo(const std::string& text, const std::string& title, MessageIcon icon) override {
        questions.push_back({text, title, icon});
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::vector<Shown> shown;
    std::vector<Shown> questions;
    std::deque<bool> answers;
};

class FakeClock : public Clock {
public:
    int64_t monotonicMs() const override { return ms; }
    LocalDateTime localNow() const override { return local; }
    void advanceSeconds(double seconds) { ms += static_cast<int64_t>(seconds * 1000); }
    int64_t ms = 1'000'000;
    LocalDateTime local{2024, 1, 5, 5, 14, 3, 9};
};

// A ring the test writes into; the read position follows what was written.
class ScriptedRing : public CaptureRing {
public:
    explicit ScriptedRing(const RingLayout& ringLayout)
        : layout(ringLayout), bytes(ringLayout.ringSize) {}
    uint32_t writePosition() override { return position; }
    RingRegions regionsFrom(uint32_t offset, uint32_t count) override {
        RingRegions regions;
        const uint32_t first = std::min(count, layout.ringSize - offset);
        regions.first = bytes.data() + offset;
        regions.firstLength = first;
        if (count > first) {
            regions.second = bytes.data();
            regions.secondLength = count - first;
        }
        ++locks;
        return regions;
    }
    void markConsumed(const RingRegions&) override { ++unlocks; }

    // Appends data at the position, wrapping at the end of the ring.
    void feed(const std::vector<uint8_t>& data) {
        for (uint8_t b : data) {
            bytes[position] = b;
            position = (position + 1) % layout.ringSize;
        }
    }
    RingLayout layout;
    std::vector<uint8_t> bytes;
    uint32_t position = 0;
    int locks = 0;
    int unlocks = 0;
};

// What one fake writer received.
struct WrittenFile {
    std::string path;
    std::vector<uint8_t> data;
    int writes = 0;
    bool finished = false;
};

// Writers that keep their data in memory. Failures are armed per test.
class FakeWriters : public WriterFactory {
public:
    std::string extension(int codecIndex) const override {
        static const char* kExt[] = {"mp3", "wma", "wav"};
        return kExt[codecIndex >= 0 && codecIndex < 3 ? codecIndex : 0];
    }
    std::string filter(int codecIndex) const override {
        static const char* kFilter[] = {"MP3 files (*.mp3)|*.mp3",
                                        "Windows Media files (*.wma)|*.wma",
                                        "WAV files (*.wav)|*.wav"};
        return kFilter[codecIndex >= 0 && codecIndex < 3 ? codecIndex : 0];
    }
    std::unique_ptr<Writer> create(int codecIndex, const std::string& path,
                                   const WriterContext& context) override;

    // The files in creation order.
    std::vector<std::shared_ptr<WrittenFile>> files;
    bool failCreate = false;
    bool failFinish = false;
    // Write throws (WriterError unless throwStd) once a file holds this many bytes.
    std::optional<size_t> failWriteAfter;
    bool throwStd = false;
    // WouldOverflow reports true once a file would grow past this many bytes.
    std::optional<size_t> sizeLimit;
    int lastCodec = -1;
    const WaveFormat* lastFormat = nullptr;
};

// Interleaved 16-bit little-endian stereo frames; each frame holds (value, value).
std::vector<uint8_t> stereoFrames(size_t frames, int16_t value);
// 16-bit samples counting upward from start (mod 65536), telling every sample apart.
std::vector<uint8_t> countingBytes(size_t bytes, uint32_t start);
