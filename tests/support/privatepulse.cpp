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

// Polls ready every 50 ms for up to 10 s, giving up when the process pid ends (pid is then -1:
// a process that is reaped is never signalled again).
template <typename Ready>
bool waitFor(pid_t& pid, Ready ready) {
    // Generous: PipeWire, its session manager and its pulse server take many seconds to come up
    // on a machine whose cores are busy.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        if (pid <= 0 || ::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

PrivatePulse::PrivatePulse(Kind kind) : kind_(kind) {
    // A server killed while the test writes into its FIFO must fail the write, not the test.
    ::signal(SIGPIPE, SIG_IGN);
    char pattern[] = "/tmp/kestrova-pulse.XXXXXX";
    const char* made = ::mkdtemp(pattern);
    dir_ = made ? made : "/tmp/kestrova-pulse-missing";
    std::filesystem::create_directories(dir_ + "/runtime");
    std::filesystem::create_directories(dir_ + "/home");
    ::chmod((dir_ + "/runtime").c_str(), 0700);
}

PrivatePulse::Kind PrivatePulse::suiteKind() {
    return testservers::soundServer() == "pipewire" ? Kind::PipeWire : Kind::PulseAudio;
}

PrivatePulse::~PrivatePulse() {
    resume();
    kill();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string PrivatePulse::serverAddress() const {
    return "unix:" + dir_ + "/runtime/pulse/native";
}

std::vector<std::string> PrivatePulse::environment() const {
    const char* path = std::getenv("PATH");
    return {"XDG_RUNTIME_DIR=" + dir_ + "/runtime", "HOME=" + dir_ + "/home",
            "PULSE_STATE_PATH=" + dir_ + "/home/state", "XDG_CONFIG_HOME=" + dir_ + "/config",
            "XDG_STATE_HOME=" + dir_ + "/home/state",
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_ + "/runtime/bus",
            "PATH=" + std::string(path ? path : "/usr/bin:/bin")};
}

pid_t PrivatePulse::spawn(std::vector<std::string> args, const std::string& log) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = environment();
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                       0600);
    ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool PrivatePulse::start(const Devices& devices) {
    // A killed server leaves its FIFO behind, and the pipe source refuses to reuse it.
    std::error_code ignored;
    std::filesystem::remove(fifoPath(), ignored);
    if (kind_ == Kind::PipeWire) {
        if (!startPipeWire()) return false;
    } else {
        std::vector<std::string> args = {
            "pulseaudio",
            "--daemonize=no",
            "--exit-idle-time=-1",
            "-n",
            "--disallow-exit",
            "--log-target=file:" + dir_ + "/pulse.log",
            "--load=module-native-protocol-unix",
            "--load=module-null-sink sink_name=speakers "
            "sink_properties=device.description=Speakers",
        };
        if (devices.line) args.push_back("--load=module-pipe-source " + lineArguments(devices));
        pid_ = spawn(args, dir_ + "/pulse.out");
        if (pid_ <= 0) return false;
    }
    ::setenv("PULSE_SERVER", serverAddress().c_str(), 1);
    const bool ready = waitFor(pid_, [&] { return pactl("info") == 0; });
    if (ready && kind_ == Kind::PipeWire) {
        // PipeWire's pulse server starts without devices: they are loaded as modules, and the
        // session manager links a stream to a device only once it has taken the devices in
        // (it then names "line" the default source, the latest source of the highest priority).
        if (pactl("load-module module-null-sink sink_name=speakers "
                  "sink_properties=device.description=Speakers") != 0)
            return false;
        if (!devices.line) return true;
        if (pactl("load-module module-pipe-source " + lineArguments(devices)) != 0) return false;
        return waitFor(pid_, [&] {
            std::string info;
            pactl("info", &info);
            return info.find("Default Source: line\n") != std::string::npos;
        });
    }
    return ready && (!devices.line || waitFor(pid_, [&] {
                         return std::filesystem::exists(fifoPath());
                     }));
}

std::string PrivatePulse::lineArguments(const Devices& devices) const {
    return "source_name=line file=" + fifoPath() + " format=s16le rate=" +
           std::to_string(devices.lineRate) + " channels=" + std::to_string(devices.lineChannels) +
           " source_properties=device.description=Line";
}

// Like scripts/test's PipeWire: the graph always runs at 44100 Hz, so that what the tests play
// and record at that rate is passed on sample for sample.
bool PrivatePulse::startPipeWire() {
    const std::string conf = dir_ + "/config/pipewire/pipewire.conf.d";
    std::filesystem::create_directories(conf);
    FILE* file = std::fopen((conf + "/kestrova-test.conf").c_str(), "w");
    if (!file) return false;
    std::fputs("context.properties = {\n    default.clock.rate = 44100\n"
               "    default.clock.allowed-rates = [ 44100 ]\n}\n",
               file);
    std::fclose(file);
    // A killed server leaves its sockets behind: waiting for them must wait for the new ones.
    std::error_code ignored;
    for (const char* name : {"bus", "pipewire-0", "pipewire-0.lock", "pipewire-0-manager",
                             "pipewire-0-manager.lock"})
        std::filesystem::remove(dir_ + "/runtime/" + name, ignored);
    const std::string log = dir_ + "/pipewire.log";
    const pid_t bus = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                             "--address=unix:path=" + dir_ + "/runtime/bus"},
                            log);
    if (bus <= 0) return false;
    helpers_.push_back(bus);
    if (!waitFor(helpers_.back(), [&] { return std::filesystem::exists(dir_ + "/runtime/bus"); }))
        return false;
    const pid_t pipewire = spawn({"pipewire"}, log);
    if (pipewire <= 0) return false;
    helpers_.push_back(pipewire);
    // The session manager and the pulse server give up at once without PipeWire's socket.
    const std::string socket = dir_ + "/runtime/pipewire-0";
    if (!waitFor(helpers_.back(), [&] { return std::filesystem::exists(socket); })) return false;
    const pid_t manager = spawn({"wireplumber"}, log);
    if (manager <= 0) return false;
    helpers_.push_back(manager);
    pid_ = spawn({"pipewire-pulse"}, log);
    return pid_ > 0;
}

void PrivatePulse::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    // The session manager and PipeWire after their pulse server, the bus last.
    for (auto helper = helpers_.rbegin(); helper != helpers_.rend(); ++helper) {
        if (*helper <= 0) continue;
        ::kill(*helper, SIGKILL);
        ::waitpid(*helper, nullptr, 0);
    }
    helpers_.clear();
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
