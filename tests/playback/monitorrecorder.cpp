/*
 * Forks a parec process that records into a file, then judges what was heard from that file. Each
 * query reads the whole file again, so it can be asked while the recording still grows. Bytes
 * become 16-bit samples, countedFrame turns stereo pairs into frame numbers, and heardRuns joins
 * those into runs. Only the process id and the connected flag change after construction.
 */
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
    // Counted before the fork: a count taken later could already include the new stream, and the
    // wait below would then run to its limit.
    const int before = sourceOutputs();
    pid_ = ::fork();
    // The shell's exec lets parec take over the forked process, so pid_ is parec's own and the
    // SIGTERM in stop() reaches it.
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
    // Lets the destructor call stop() again after a test has done so.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::vector<int16_t> MonitorRecorder::samples() const {
    const std::vector<uint8_t> bytes = readBytes(path_);
    // Halving drops an odd last byte, which a file still being written can end in.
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

Runs MonitorRecorder::runs(int64_t lastFrame) const {
    return heardRuns(samples(), testservers::soundServer() == "pipewire", lastFrame);
}

bool MonitorRecorder::heardTheEnd(int64_t lastFrame) const {
    const Runs heard = runs(lastFrame);
    return !heard.runs.empty() && heard.runs.back().second >= lastFrame;
}

Runs heardRuns(const std::vector<int16_t>& samples, bool bridgeDropouts, int64_t lastFrame) {
    Runs out;
    int64_t silent = 0;      // uncounted frames since the last counted one
    int64_t unanswered = 0;  // silence inside the run that no missing counts have answered yet
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
        const int64_t frame = countedFrame(samples[i], samples[i + 1]);
        if (frame < 0) {
            ++silent;
            continue;
        }
        // Negative for the first count and for a repeat or a jump back, which all start a new run.
        const int64_t missing = out.runs.empty() ? -1 : frame - out.runs.back().second - 1;
        if (missing == 0) {
            // Silence that cost no counts is kept as credit for a later drop. After 1024 silent
            // frames between 99 and 100, a jump from 500 to 1525 misses 1024 counts, is bridged
            // and leaves the credit at 0.
            unanswered += silent;
            out.runs.back().second = frame;
        } else if (bridgeDropouts && missing > 0 && missing <= kLostAtOnce &&
                   missing <= silent + unanswered) {
            ++out.dropouts;
            unanswered += silent - missing;
            out.runs.back().second = frame;
        } else {
            // Credit belongs to one run; silence before a new run must not excuse holes in it.
            unanswered = 0;
            out.runs.push_back({frame, frame});
        }
        silent = 0;
    }
    // Here silent holds just the frames after the last count, since each count resets it.
    if (bridgeDropouts && lastFrame >= 0 && !out.runs.empty() &&
        out.runs.back().second < lastFrame && lastFrame - out.runs.back().second <= kLostAtOnce &&
        silent >= kQuietAfterEnd) {
        out.runs.back().second = lastFrame;
        ++out.dropouts;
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
