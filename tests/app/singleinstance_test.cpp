// The single-instance guard on real files and sockets in a folder of the test's own: damaged
// lock files are taken over, a live holder is asked to show itself, the socket takes only a
// short line from a peer of the same user, within a time limit, and without a runtime folder
// the guard finds a folder nobody else can reach.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "app/singleinstance.h"

namespace fs = std::filesystem;

namespace {

// Runs the event loop until done() holds; the bound only keeps a broken build from hanging.
bool processUntil(const std::function<bool()>& done, int boundMs = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > boundMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

int connectTo(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(),
                std::min<size_t>(name.size(), sizeof address.sun_path - 1));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits, serving events, until the other end of fd closes the connection; answer (when given)
// receives what it sent before.
bool closedByPeer(int fd, std::string* answer = nullptr) {
    std::atomic<bool> closed{false};
    std::string received;
    std::thread reader([&] {
        char byte;
        while (::recv(fd, &byte, 1, 0) > 0) received += byte;
        closed = true;
    });
    const bool done = processUntil([&] { return closed.load(); });
    if (!done) ::shutdown(fd, SHUT_RDWR);
    reader.join();
    if (answer) *answer = received;
    return done;
}

// Counts the instance's show requests into shown.
void countShows(SingleInstance& instance, int& shown) {
    QObject::connect(&instance, &SingleInstance::requested, [&shown](const QByteArray& request) {
        shown += request == SingleInstance::kShowRequest;
    });
}

class SingleInstanceTest : public testing::Test {
protected:
    QTemporaryDir dir;
    QString folder() const { return dir.path(); }
    std::string lockPath() const { return (dir.path() + "/Kestrova.lock").toStdString(); }

    // What a second start in the same folder finds, claimed on another thread while this one
    // serves events for the first instance.
    SingleInstance::Claim claimFromAnotherStart() const {
        std::atomic<bool> finished{false};
        SingleInstance::Claim result = SingleInstance::Claim::Claimed;
        std::thread second([&] {
            SingleInstance other(QStringLiteral("Kestrova"), folder());
            result = other.claim();
            finished = true;
        });
        EXPECT_TRUE(processUntil([&] { return finished.load(); }));
        second.join();
        return result;
    }
};

struct DamagedLock {
    const char* name;
    // Puts the damage in place of the lock file; scratch is a folder for link targets.
    std::function<void(const std::string& lock, const std::string& scratch)> plant;
};

void PrintTo(const DamagedLock& c, std::ostream* os) {
    *os << c.name;
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

const DamagedLock kDamagedLocks[] = {
    {"Empty", [](const std::string& lock, const std::string&) { writeText(lock, ""); }},
    {"Garbage",
     [](const std::string& lock, const std::string&) {
         writeText(lock, std::string("\xFF\x00\x13garbage\n\n\n", 13));
     }},
    // What a lock of an instance on another machine sharing the folder would hold.
    {"OtherHost",
     [](const std::string& lock, const std::string&) {
         writeText(lock, "4242\nkestrova\nsome-other-host\n");
     }},
    // An owner that is not running any more.
    {"DeadOwner",
     [](const std::string& lock, const std::string&) {
         const pid_t child = ::fork();
         if (child == 0) ::_exit(0);
         ::waitpid(child, nullptr, 0);
         writeText(lock, std::to_string(child) + "\nkestrova\n" + "localhost\n");
     }},
    {"EmptyFolder",
     [](const std::string& lock, const std::string&) { fs::create_directory(lock); }},
    {"FolderWithFiles",
     [](const std::string& lock, const std::string&) {
         fs::create_directory(lock);
         writeText(lock + "/inside", "x");
     }},
    {"DanglingLink",
     [](const std::string& lock, const std::string& scratch) {
         fs::create_symlink(scratch + "/nothing", lock);
     }},
    {"LinkToAFileElsewhere",
     [](const std::string& lock, const std::string& scratch) {
         writeText(scratch + "/elsewhere", "keep");
         fs::create_symlink(scratch + "/elsewhere", lock);
     }},
    {"NamedPipe",
     [](const std::string& lock, const std::string&) { ::mkfifo(lock.c_str(), 0600); }},
};

class SingleInstanceDamagedLock : public SingleInstanceTest,
                                  public testing::WithParamInterface<DamagedLock> {};

TEST_P(SingleInstanceDamagedLock, IsTakenOverAndTheNextStartIsRefused) {
    QTemporaryDir scratch;
    GetParam().plant(lockPath(), scratch.path().toStdString());
    {
        SingleInstance first(QStringLiteral("Kestrova"), folder());
        ASSERT_EQ(first.claim(), SingleInstance::Claim::Claimed);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lockPath())));
        // A link's target is never written through.
        if (fs::exists(scratch.path().toStdString() + "/elsewhere")) {
            std::ifstream in(scratch.path().toStdString() + "/elsewhere");
            std::string text;
            in >> text;
            EXPECT_EQ(text, "keep");
        }
        // The lock is really held now: a second open of the file cannot take it.
        const int fd = ::open(lockPath().c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ::close(fd);
    }
    // Released with its holder.
    SingleInstance again(QStringLiteral("Kestrova"), folder());
    EXPECT_EQ(again.claim(), SingleInstance::Claim::Claimed);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SingleInstanceDamagedLock, testing::ValuesIn(kDamagedLocks),
                         [](const auto& param) { return std::string(param.param.name); });

// A process that holds the lock but never answers on the socket (hung, or stopped): the start
// is refused and knows that nothing showed.
TEST_F(SingleInstanceTest, AHolderThatDoesNotAnswerIsReportedAsSilent) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = ::open(lockPath().c_str(), O_RDWR | O_CREAT, 0600);
        ::flock(fd, LOCK_EX);
        const char byte = 1;
        [[maybe_unused]] auto n = ::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    SingleInstance second(QStringLiteral("Kestrova"), folder());
    EXPECT_EQ(second.claim(), SingleInstance::Claim::OtherSilent);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // The holder died: its lock went with it.
    SingleInstance third(QStringLiteral("Kestrova"), folder());
    EXPECT_EQ(third.claim(), SingleInstance::Claim::Claimed);
}

TEST_F(SingleInstanceTest, ARunningInstanceIsAskedToShowItself) {
    SingleInstance first(QStringLiteral("Kestrova"), folder());
    ASSERT_EQ(first.claim(), SingleInstance::Claim::Claimed);
    int shown = 0;
    countShows(first, shown);
    EXPECT_EQ(claimFromAnotherStart(), SingleInstance::Claim::OtherTook);
    EXPECT_EQ(shown, 1);
}

// A socket file left by a crashed instance (bound, nobody listening) is replaced; the new one
// is for this user alone, answers the next start, and goes with its instance.
TEST_F(SingleInstanceTest, ASocketLeftByACrashIsReplacedAndRemovedAtTheEnd) {
    const std::string socketPath = (folder() + "/Kestrova").toStdString();
    const int stale = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    {
        SingleInstance first(QStringLiteral("Kestrova"), folder());
        ASSERT_EQ(first.claim(), SingleInstance::Claim::Claimed);
        struct stat info {};
        ASSERT_EQ(::lstat(socketPath.c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        int shown = 0;
        countShows(first, shown);
        EXPECT_EQ(claimFromAnotherStart(), SingleInstance::Claim::OtherTook);
        EXPECT_EQ(shown, 1);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(socketPath)));
}

// A peer that sends 10 MB without a newline is cut off after a short line's worth: it cannot
// push its data through, and the instance still answers the next real request.
TEST_F(SingleInstanceTest, APeerFloodingWithoutANewlineIsCutOff) {
    SingleInstance first(QStringLiteral("Kestrova"), folder());
    ASSERT_EQ(first.claim(), SingleInstance::Claim::Claimed);
    int shown = 0;
    countShows(first, shown);

    const int fd = connectTo(first.socketPath());
    ASSERT_GE(fd, 0);
    std::atomic<bool> finished{false};
    size_t sent = 0;
    std::thread flooder([&] {
        const std::string chunk(64 * 1024, 'x');
        while (sent < 10u * 1024 * 1024) {
            const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        finished = true;
    });
    ASSERT_TRUE(processUntil([&] { return finished.load(); }));
    flooder.join();
    ::close(fd);
    EXPECT_LT(sent, 10u * 1024 * 1024) << "the instance took all 10 MB";
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(claimFromAnotherStart(), SingleInstance::Claim::OtherTook);
    EXPECT_EQ(shown, 1);
}

// A peer that connects and says nothing is disconnected after the time limit.
TEST_F(SingleInstanceTest, AnIdlePeerIsDisconnected) {
    SingleInstance first(QStringLiteral("Kestrova"), folder());
    ASSERT_EQ(first.claim(), SingleInstance::Claim::Claimed);
    const int fd = connectTo(first.socketPath());
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(closedByPeer(fd)) << "the idle peer was kept";
    ::close(fd);
}

// Requests the instance was told to take are answered and passed on, each once; anything else
// (an unknown word, a known one with more on its line, one longer than a line may be, an empty
// line) gets no answer and is not passed on.
TEST_F(SingleInstanceTest, OnlyKnownRequestsAreAnsweredAndPassedOn) {
    SingleInstance first(QStringLiteral("Kestrova"), folder());
    first.acceptRequests({"record", "stop"});
    ASSERT_EQ(first.claim(), SingleInstance::Claim::Claimed);
    QList<QByteArray> taken;
    QObject::connect(&first, &SingleInstance::requested,
                     [&taken](const QByteArray& request) { taken.append(request); });
    const struct {
        std::string line;
        bool known;
    } cases[] = {
        {"record\n", true},
        {"stop\n", true},
        {"show\n", true},
        {"hello\n", false},
        {"record now\n", false},
        {"record\nstop\n", false},
        {"Record\n", false},
        {"\n", false},
        {std::string(SingleInstance::kMaxRequestBytes, 's') + "\n", false},
    };
    QList<QByteArray> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const int fd = connectTo(first.socketPath());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, c.line.data(), c.line.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(c.line.size()));
        std::string answer;
        EXPECT_TRUE(closedByPeer(fd, &answer));
        ::close(fd);
        EXPECT_EQ(answer, c.known ? "ok\n" : "");
        if (c.known)
            expected.append(QByteArray::fromStdString(c.line.substr(0, c.line.size() - 1)));
        EXPECT_EQ(taken, expected);
    }
}

// A later start's request reaches the running instance, and the later start learns whether it
// was taken.
TEST_F(SingleInstanceTest, ALaterStartsRequestIsTakenOnlyWhenKnown) {
    SingleInstance first(QStringLiteral("Kestrova"), folder());
    first.acceptRequests({"record"});
    ASSERT_EQ(first.claim(), SingleInstance::Claim::Claimed);
    QList<QByteArray> taken;
    QObject::connect(&first, &SingleInstance::requested,
                     [&taken](const QByteArray& request) { taken.append(request); });
    for (const auto& [request, outcome] :
         {std::pair{QByteArray("record"), SingleInstance::Claim::OtherTook},
          std::pair{QByteArray("explode"), SingleInstance::Claim::OtherSilent}}) {
        std::atomic<bool> finished{false};
        SingleInstance::Claim result = SingleInstance::Claim::Claimed;
        std::thread second([&, request = request] {
            SingleInstance other(QStringLiteral("Kestrova"), folder());
            result = other.claim(request);
            finished = true;
        });
        EXPECT_TRUE(processUntil([&] { return finished.load(); }));
        second.join();
        EXPECT_EQ(result, outcome) << request.constData();
    }
    EXPECT_EQ(taken, QList<QByteArray>{"record"});
}

// The user "nobody", whom the tests below play the other local user with; tests run as root.
struct Nobody {
    uid_t uid;
    gid_t gid;
};

std::optional<Nobody> nobody() {
    if (::geteuid() != 0) return std::nullopt;
    const passwd* entry = ::getpwnam("nobody");
    if (!entry) return std::nullopt;
    return Nobody{entry->pw_uid, entry->pw_gid};
}

// Sets an environment variable (unsets it for nullptr) for one test and puts it back after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// What another local user has put where the fallback folder kestrova-UID belongs, in a
// temporary folder of the test's own. othersFolder is that user's world-writable folder.
struct PlantedFallback {
    const char* name;
    std::function<void(const std::string& fallback, const std::string& othersFolder,
                       const Nobody& other)>
        plant;
    bool usable;  // the fallback folder is used after all
};

void PrintTo(const PlantedFallback& c, std::ostream* os) {
    *os << c.name;
}

const PlantedFallback kPlantedFallbacks[] = {
    {"Nothing", [](const std::string&, const std::string&, const Nobody&) {}, true},
    {"LinkToTheOthersFolder",
     [](const std::string& fallback, const std::string& others, const Nobody& other) {
         fs::create_symlink(others, fallback);
         ASSERT_EQ(::lchown(fallback.c_str(), other.uid, other.gid), 0);
     },
     false},
    {"FolderOfTheOther",
     [](const std::string& fallback, const std::string&, const Nobody& other) {
         ASSERT_EQ(::mkdir(fallback.c_str(), 0700), 0);
         ASSERT_EQ(::chown(fallback.c_str(), other.uid, other.gid), 0);
     },
     false},
    // Ours, but others may enter it (and may have left something inside).
    {"OwnFolderOpenToOthers",
     [](const std::string& fallback, const std::string&, const Nobody&) {
         ASSERT_EQ(::mkdir(fallback.c_str(), 0700), 0);
         ASSERT_EQ(::chmod(fallback.c_str(), 0777), 0);
     },
     false},
    {"PlainFile",
     [](const std::string& fallback, const std::string&, const Nobody& other) {
         writeText(fallback, "");
         ASSERT_EQ(::chown(fallback.c_str(), other.uid, other.gid), 0);
     },
     false},
};

// No XDG_RUNTIME_DIR, and the folder Qt falls back to (runtime-USER in the temporary folder)
// belongs to someone else, so the guard's own fallback folder is what counts.
class SingleInstanceFallback : public testing::TestWithParam<PlantedFallback> {
protected:
    void SetUp() override {
        const auto other = nobody();
        if (!other) GTEST_SKIP() << "needs root and the user nobody";
        other_ = *other;
        ASSERT_EQ(::chmod(tmp.path().toLocal8Bit().constData(), 01777), 0);
        const std::string userName = ::getpwuid(::geteuid())->pw_name;
        const std::string qtRuntime = tmpPath() + "/runtime-" + userName;
        ASSERT_EQ(::mkdir(qtRuntime.c_str(), 0700), 0);
        ASSERT_EQ(::chown(qtRuntime.c_str(), other_.uid, other_.gid), 0);
        ASSERT_EQ(::mkdir(othersFolder().c_str(), 0777), 0);
        ASSERT_EQ(::chmod(othersFolder().c_str(), 0777), 0);
        ASSERT_EQ(::chown(othersFolder().c_str(), other_.uid, other_.gid), 0);
    }

    std::string tmpPath() const { return tmp.path().toStdString(); }
    std::string othersFolder() const { return tmpPath() + "/others"; }
    std::string fallback() const { return tmpPath() + "/kestrova-" + std::to_string(::geteuid()); }
    std::string configFallback() const {
        return config.path().toStdString() + "/kestrova/instance";
    }

    QTemporaryDir tmp;
    QTemporaryDir config;
    ScopedEnv noRuntime{"XDG_RUNTIME_DIR", nullptr};
    ScopedEnv tmpDir{"TMPDIR", tmp.path().toLocal8Bit().constData()};
    ScopedEnv configHome{"XDG_CONFIG_HOME", config.path().toLocal8Bit().constData()};
    Nobody other_{};
};

TEST_P(SingleInstanceFallback, UsesOnlyAFolderNobodyElseCanReach) {
    GetParam().plant(fallback(), othersFolder(), other_);
    const std::string expected = GetParam().usable ? fallback() : configFallback();
    ASSERT_EQ(SingleInstance::defaultFolder().toStdString(), expected);
    struct stat info {};
    ASSERT_EQ(::lstat(expected.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    SingleInstance first(QStringLiteral("Kestrova"));
    ASSERT_EQ(first.claim(), SingleInstance::Claim::Claimed);
    EXPECT_EQ(first.socketPath().toStdString(), expected + "/Kestrova");
    EXPECT_TRUE(fs::is_socket(fs::symlink_status(expected + "/Kestrova")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(expected + "/Kestrova.lock")));
    EXPECT_TRUE(entries(othersFolder()).empty()) << "wrote into the other user's folder";

    // A second start of the same user finds the first.
    int shown = 0;
    countShows(first, shown);
    std::atomic<bool> finished{false};
    SingleInstance::Claim second = SingleInstance::Claim::Claimed;
    std::thread starter([&] {
        SingleInstance other(QStringLiteral("Kestrova"));
        second = other.claim();
        finished = true;
    });
    EXPECT_TRUE(processUntil([&] { return finished.load(); }));
    starter.join();
    EXPECT_EQ(second, SingleInstance::Claim::OtherTook);
    EXPECT_EQ(shown, 1);
}

INSTANTIATE_TEST_SUITE_P(Planted, SingleInstanceFallback, testing::ValuesIn(kPlantedFallbacks),
                         [](const auto& param) { return std::string(param.param.name); });

// A process of another user reaches the socket (here the folder and the socket are opened to
// everyone, as a folder given from outside might be) and asks the instance to show itself: the
// request is refused, and the instance goes on answering its own user.
TEST_F(SingleInstanceTest, APeerOfAnotherUserIsNotHeard) {
    const auto other = nobody();
    if (!other) GTEST_SKIP() << "needs root and the user nobody";
    SingleInstance first(QStringLiteral("Kestrova"), folder());
    ASSERT_EQ(first.claim(), SingleInstance::Claim::Claimed);
    int shown = 0;
    countShows(first, shown);
    ASSERT_EQ(::chmod(folder().toLocal8Bit().constData(), 0711), 0);
    ASSERT_EQ(::chmod(first.socketPath().toLocal8Bit().constData(), 0666), 0);

    // The child's exit status: 0 connected, sent and was cut off unanswered; 1 refused by the
    // system before it could speak (the test would then prove nothing); 2 answered; 3 anything
    // else.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(other->gid) != 0 ||
            ::setuid(other->uid) != 0)
            ::_exit(3);
        const int fd = connectTo(first.socketPath());
        if (fd < 0) ::_exit(1);
        const char request[] = "show\n";
        ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
        char byte;
        bool answered = false;
        while (::recv(fd, &byte, 1, 0) > 0) answered = true;
        ::_exit(answered ? 2 : 0);
    }
    int status = 0;
    ASSERT_TRUE(processUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 1) << "the other user's process did not reach the socket";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's process was answered";
    EXPECT_EQ(shown, 0) << "a request of another user was carried out";

    EXPECT_EQ(claimFromAnotherStart(), SingleInstance::Claim::OtherTook);
    EXPECT_EQ(shown, 1);
}

// A request may carry an argument (the file a later start hands over): any bytes up to
// kMaxArgumentBytes arrive whole, in base64 on the line; a longer one is not sent, and a line
// whose argument is not canonical base64 is refused like any unknown line.
TEST_F(SingleInstanceTest, ARequestsArgumentArrivesWhole) {
    SingleInstance first(QStringLiteral("Kestrova"), folder());
    first.acceptRequests({"play"});
    ASSERT_EQ(first.claim(), SingleInstance::Claim::Claimed);
    QList<std::pair<QByteArray, QByteArray>> taken;
    QObject::connect(&first, &SingleInstance::requested,
                     [&taken](const QByteArray& request, const QByteArray& argument) {
                         taken.append({request, argument});
                     });
    const auto send = [&](const QByteArray& request, const QByteArray& argument) {
        std::atomic<bool> finished{false};
        SingleInstance::Claim result = SingleInstance::Claim::Claimed;
        std::thread second([&] {
            SingleInstance other(QStringLiteral("Kestrova"), folder());
            result = other.claim(request, argument);
            finished = true;
        });
        EXPECT_TRUE(processUntil([&] { return finished.load(); }));
        second.join();
        return result;
    };
    const QByteArray arguments[] = {
        "/home/me/Music/take 1.mp3",
        QByteArray("/tmp/a\nb \xff\xfe.wav"),
        QByteArray(SingleInstance::kMaxArgumentBytes, 'a'),
    };
    QList<std::pair<QByteArray, QByteArray>> expected;
    for (const QByteArray& argument : arguments) {
        EXPECT_EQ(send("play", argument), SingleInstance::Claim::OtherTook);
        expected.append({"play", argument});
        EXPECT_EQ(send(SingleInstance::kShowRequest, argument), SingleInstance::Claim::OtherTook);
        expected.append({SingleInstance::kShowRequest, argument});
    }
    EXPECT_EQ(send("play", QByteArray(SingleInstance::kMaxArgumentBytes + 1, 'a')),
              SingleInstance::Claim::OtherSilent);
    EXPECT_EQ(taken, expected);

    taken.clear();
    const struct {
        std::string line;
        QByteArray argument;  // taken with this argument; refused when null
    } lines[] = {
        {"play bm93\n", "now"},        {"play now\n", QByteArray()},  // no base64
        {"play bm9=\n", QByteArray()},  // base64, but not as it is written
        {"play \n", QByteArray()},     {"play bm93 bm93\n", QByteArray()},
        {" bm93\n", QByteArray()},     {"stop bm93\n", QByteArray()},  // not a request it takes
    };
    for (const auto& c : lines) {
        SCOPED_TRACE(c.line);
        const int fd = connectTo(first.socketPath());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, c.line.data(), c.line.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(c.line.size()));
        std::string answer;
        EXPECT_TRUE(closedByPeer(fd, &answer));
        ::close(fd);
        EXPECT_EQ(answer, c.argument.isNull() ? "" : "ok\n");
    }
    EXPECT_EQ(taken, (QList<std::pair<QByteArray, QByteArray>>{{"play", "now"}}));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
