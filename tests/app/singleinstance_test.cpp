// The single-instance guard on real files and sockets in a folder of the test's own: damaged
// lock files are taken over, a live holder is asked to show itself, and the socket takes only a
// short line from a peer, within a time limit.

#include <gtest/gtest.h>

#include <fcntl.h>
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

// Waits, serving events, until the other end of fd closes the connection.
bool closedByPeer(int fd) {
    std::atomic<bool> closed{false};
    std::thread reader([&] {
        char byte;
        while (::recv(fd, &byte, 1, 0) > 0) {
        }
        closed = true;
    });
    const bool done = processUntil([&] { return closed.load(); });
    if (!done) ::shutdown(fd, SHUT_RDWR);
    reader.join();
    return done;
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
    QObject::connect(&first, &SingleInstance::showRequested, [&shown] { ++shown; });
    EXPECT_EQ(claimFromAnotherStart(), SingleInstance::Claim::OtherShown);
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
        QObject::connect(&first, &SingleInstance::showRequested, [&shown] { ++shown; });
        EXPECT_EQ(claimFromAnotherStart(), SingleInstance::Claim::OtherShown);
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
    QObject::connect(&first, &SingleInstance::showRequested, [&shown] { ++shown; });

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
    EXPECT_EQ(claimFromAnotherStart(), SingleInstance::Claim::OtherShown);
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

// A request longer than a line may be, even with its newline, is not taken for "show".
TEST_F(SingleInstanceTest, OnlyTheExactRequestShows) {
    SingleInstance first(QStringLiteral("Kestrova"), folder());
    ASSERT_EQ(first.claim(), SingleInstance::Claim::Claimed);
    int shown = 0;
    QObject::connect(&first, &SingleInstance::showRequested, [&shown] { ++shown; });
    for (const std::string& request : {std::string("hello\n"), std::string(200, 's') + "\n"}) {
        const int fd = connectTo(first.socketPath());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        EXPECT_TRUE(closedByPeer(fd));
        ::close(fd);
    }
    EXPECT_EQ(shown, 0);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
