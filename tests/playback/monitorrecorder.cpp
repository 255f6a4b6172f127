#include "monitorrecorder.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstring>

#include "playbacktestutil.h"
#include "testservers.h"

namespace playbacktest {

namespace {

int sourceOutputs() {
    return linesOf("pactl list short source-outputs");
}

}  // namespace

int linesOf(const char* command) {
    std::string out;
    testservers::run(command, &out);
    int lines = 0;
    for (char c : out) lines += c == '\n';
    return lines;
}

MonitorRecorder::MonitorRecorder(const std::string& path) : path_(path) {
    const int before = sourceOutputs();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::execlp("sh", "sh", "-c",
                 ("exec parec -d speakers.monitor --format=s16le --rate=44100 --channels=2 "
                  "--raw --latency-msec=20 > " +
                  quoted(path))
                     .c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The limit only stops a hang; the server lists the stream as soon as it is connected.
    QElapsedTimer timer;
    timer.start();
    while (!(connected_ = sourceOutputs() > before) && timer.elapsed() < 60000) {
        if (QCoreApplication::instance()) QCoreApplication::processEvents();
        QThread::msleep(5);
    }
}

MonitorRecorder::~MonitorRecorder() {
    stop();
}

void MonitorRecorder::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::vector<int16_t> MonitorRecorder::samples() const {
    const std::vector<uint8_t> bytes = readBytes(path_);
    std::vector<int16_t> out(bytes.size() / 2);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

std::vector<int64_t> MonitorRecorder::frames() const {
    const std::vector<int16_t> s = samples();
    std::vector<int64_t> out;
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        const int64_t frame = countedFrame(s[i], s[i + 1]);
        if (frame >= 0) out.push_back(frame);
    }
    return out;
}

bool MonitorRecorder::holdsFrame(int64_t frame) const {
    const std::vector<int64_t> heard = frames();
    return !heard.empty() && heard.back() >= frame;
}

std::vector<std::pair<int64_t, int64_t>> frameRuns(const std::vector<int64_t>& frames) {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const int64_t frame : frames) {
        if (!out.empty() && frame == out.back().second + 1)
            out.back().second = frame;
        else
            out.push_back({frame, frame});
    }
    return out;
}

std::string describeRuns(const std::vector<std::pair<int64_t, int64_t>>& runs) {
    std::string out;
    for (const auto& run : runs)
        out += std::to_string(run.first) + ".." + std::to_string(run.second) + " ";
    return out;
}

}  // namespace playbacktest
