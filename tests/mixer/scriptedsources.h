#pragma once
// A source back end that plays a script: capture devices with lines whose levels the test
// sets, refusals on demand, and a log of every request that changes something. The script is
// shared with the test, which keeps reading it after SourceModel owns the back end.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mixer/sourcebackend.h"

struct ScriptLine {
    SourceLine info;
    std::vector<uint32_t> level;  // empty: the server reports none
};

struct ScriptDevice {
    std::string name;
    std::vector<ScriptLine> lines;
    int chosen = -1;
    bool canOpen = true;
    // The source recorded now when no line is chosen (the device's own).
    SourceLevel own;
};

// A level sent without waiting (sendLevel), until the test answers it.
struct ScriptWrite {
    bool taken;  // the change was made when sent, as the script said then
    SourceBackend::LevelAnswer answer;
};

struct SourceScript {
    std::vector<ScriptDevice> devices;
    bool refuse = false;  // every change the back end is asked for is refused

    // Filled by the back end: "choose 1", "level 1: 600 700", "recording level: 5 5",
    // "recording mute: 0", in the order asked (a level sent without waiting is logged and made,
    // or refused, when it is sent, as a server takes requests in order).
    std::vector<std::string> log;
    // Levels sent and not yet answered, oldest first. Closing the device or destroying the
    // back end drops them unanswered, as the server's back end does.
    std::vector<ScriptWrite> writes;
    // Answers the oldest write as it went: taken, or refused (refuse set then, no such level).
    // With noAnswer, it is refused with that text instead (no answer came in time). False
    // when none is waiting.
    bool answerWrite(const std::string& noAnswer = {});
    // Answers writes until none is waiting (an answer may send the next); returns how many.
    int answerAllWrites();
    SourceBackend::Notify notify;  // of the open device; the test fires it
    int opened = -1;

    ScriptDevice& device() { return devices.at(static_cast<size_t>(opened)); }
};

class ScriptedSourceBackend : public SourceBackend {
public:
    explicit ScriptedSourceBackend(std::shared_ptr<SourceScript> script)
        : script_(std::move(script)) {}
    ~ScriptedSourceBackend() override { script_->writes.clear(); }

    int deviceCount() override { return static_cast<int>(script_->devices.size()); }
    bool open(int device, Notify notify) override;
    void close() override;
    std::string deviceName() override;
    std::vector<SourceLine> lines() override;
    int chosenLine() override;
    bool chooseLine(int line) override;
    bool recordingLevel(SourceLevel& out) override;
    bool setRecordingLevel(uint32_t left, uint32_t right) override;
    bool setRecordingMute(bool mute) override;
    bool lineLevel(int line, SourceLevel& out) override;
    bool setLineLevel(int line, uint32_t left, uint32_t right) override;
    void sendLevel(int line, uint32_t left, uint32_t right, LevelAnswer answer) override;

private:
    ScriptLine* line(int index);
    // The level the recording takes: the chosen line's, else the device's own.
    SourceLevel* recorded();

    std::shared_ptr<SourceScript> script_;
    SourceLevel chosenLevel_;
};

// Builders.
ScriptLine inputLine(const std::string& name, std::vector<uint32_t> level);
ScriptLine monitorLine(std::vector<uint32_t> level);
ScriptLine applicationLine(const std::string& name);
