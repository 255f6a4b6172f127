#include "privatepulse.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "testservers.h"

extern char** environ;

namespace {

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

}  // namespace

PrivatePulse::PrivatePulse() {
    // A server killed while the test writes into its FIFO must fail the write, not the test.
    ::signal(SIGPIPE, SIG_IGN);
    char pattern[] = "/tmp/kestrova-pulse.XXXXXX";
    const char* made = ::mkdtemp(pattern);
    dir_ = made ? made : "/tmp/kestrova-pulse-missing";
    std::filesystem::create_directories(dir_ + "/runtime");
    std::filesystem::create_directories(dir_ + "/home");
    ::chmod((dir_ + "/runtime").c_str(), 0700);
}

PrivatePulse::~PrivatePulse() {
    if (pid_ > 0) {
        resume();
        kill();
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string PrivatePulse::serverAddress() const {
    return "unix:" + dir_ + "/runtime/pulse/native";
}

bool PrivatePulse::start(const Devices& devices) {
    const std::string runtime = dir_ + "/runtime";
    // A killed server leaves its FIFO behind, and the pipe source refuses to reuse it.
    std::error_code ignored;
    std::filesystem::remove(fifoPath(), ignored);
    std::vector<std::string> args = {
        "pulseaudio",
        "--daemonize=no",
        "--exit-idle-time=-1",
        "-n",
        "--disallow-exit",
        "--log-target=file:" + dir_ + "/pulse.log",
        "--load=module-native-protocol-unix",
        "--load=module-null-sink sink_name=speakers sink_properties=device.description=Speakers",
    };
    if (devices.line)
        args.push_back("--load=module-pipe-source source_name=line file=" + fifoPath() +
                       " format=s16le rate=" + std::to_string(devices.lineRate) +
                       " channels=" + std::to_string(devices.lineChannels) +
                       " source_properties=device.description=Line");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime, "HOME=" + dir_ + "/home",
                                    "PULSE_STATE_PATH=" + dir_ + "/home/state",
                                    "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH")
                                                                             : "/usr/bin:/bin")};
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    if (::posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()) != 0) {
        pid_ = -1;
        return false;
    }
    ::setenv("PULSE_SERVER", serverAddress().c_str(), 1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (pactl("info") == 0 && (!devices.line || std::filesystem::exists(fifoPath())))
            return true;
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void PrivatePulse::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void PrivatePulse::pause() {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void PrivatePulse::resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

bool PrivatePulse::writeToLineDroppingBacklog(const std::vector<uint8_t>& bytes,
                                              size_t backlog) const {
    return write(bytes, backlog);
}

bool PrivatePulse::writeToLine(const std::vector<uint8_t>& bytes) const {
    return write(bytes, SIZE_MAX);
}

bool PrivatePulse::write(const std::vector<uint8_t>& bytes, size_t backlog) const {
    // Without a server reading the FIFO an ordinary open would wait for one for ever.
    const int fd = ::open(fifoPath().c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) return false;
    int queued = 0;
    if (backlog != SIZE_MAX && ::ioctl(fd, FIONREAD, &queued) == 0 &&
        static_cast<size_t>(queued) > backlog) {
        ::close(fd);
        return true;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return done == bytes.size();
}

std::string PrivatePulse::sourceOfOutput(uint32_t output) const {
    std::string outputs, sources;
    pactl("list short source-outputs", &outputs);
    pactl("list short sources", &sources);
    std::istringstream outputLines(outputs);
    std::string line, sourceIndex;
    while (std::getline(outputLines, line)) {
        std::istringstream fields(line);
        std::string index;
        fields >> index;
        if (index == std::to_string(output)) fields >> sourceIndex;
    }
    std::istringstream sourceLines(sources);
    while (std::getline(sourceLines, line)) {
        std::istringstream fields(line);
        std::string index, name;
        fields >> index >> name;
        if (!sourceIndex.empty() && index == sourceIndex) return name;
    }
    return "";
}

int PrivatePulse::pactl(const std::string& arguments, std::string* output) const {
    return testservers::run("PULSE_SERVER=" + quoted(serverAddress()) + " pactl " + arguments +
                                " 2>&1",
                            output);
}
